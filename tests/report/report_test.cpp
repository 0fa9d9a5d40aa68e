/*
 * Compares what the report code produces with literal text, so a change of one column or blank
 * fails a test. Report lines are printed by report_module and read back from captured standard
 * output, while summary lines and batch-name checks are judged by their return values alone.
 */
#include <gtest/gtest.h>

#include "driver/passes.h"
#include "platform/console.h"
#include "report/batch.h"
#include "report/report_line.h"

TEST(ReportLine, ColumnsOfTheRun) {
    struct Case {
        const char* name;
        const char* path;
        VersionKind version;
        // The path field comes out width + 1 characters wide: with 17, the 15 characters of
        // D:\APP\MAIN.OBJ gain three blanks, and with 4, TOOLONGNAME.OBJ is cut to TOOLO.
        std::size_t width;
        const char* line;
    } cases[] = {
        {"MAIN", "D:\\APP\\MAIN.OBJ", VersionKind::clipper_501, 17,
         "D:\\APP\\MAIN.OBJ   :5.01    : MAIN"},
        {"UTIL", "D:\\APP\\UTIL.OBJ", VersionKind::clipper_52, 17,
         "D:\\APP\\UTIL.OBJ   :     5.2: UTIL"},
        {"REPORT", "D:\\APP\\REPORT.OBJ", VersionKind::clipper_501, 17,
         "D:\\APP\\REPORT.OBJ :5.01    : REPORT"},
        {"A B ", "X.OBJ", VersionKind::clipper_52, 5, "X.OBJ :     5.2: A B "},
        {"LONG", "TOOLONGNAME.OBJ", VersionKind::clipper_501, 4, "TOOLO:5.01    : LONG"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        ReportOutcome outcome = report_module(c.name, c.path, c.version, c.width, BatchSource{});
        // Reading the capture also ends it, so output has to be flushed first.
        console_flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.line) + "\r\n");
        EXPECT_EQ(outcome, ReportOutcome::printed);
    }
}

TEST(SummaryLine, PathFieldAndCounts) {
    EXPECT_EQ(summary_line("D:\\WORK\\UI.LIB", 17, 2, 5),
              "D:\\WORK\\UI.LIB    : (5.01 OBJs:2)  (5.2 OBJs:5)");
    EXPECT_EQ(summary_line("D:\\WORK\\TOOLS.LIB", 17, 0, 0),
              "D:\\WORK\\TOOLS.LIB : (5.01 OBJs:0)  (5.2 OBJs:0)");
    // Counts take as many digits as they need and are not padded.
    EXPECT_EQ(summary_line("A.LIB", 5, 12, 300), "A.LIB : (5.01 OBJs:12)  (5.2 OBJs:300)");
    EXPECT_EQ(summary_line("LONGER.LIB", 4, 1, 0), "LONGE: (5.01 OBJs:1)  (5.2 OBJs:0)");
}

TEST(BatchFile, NamesSafeForACommandInterpreter) {
    struct Case {
        const char* name;
        // Bytes from 0x80 up are expected to pass, while blanks, tabs and control bytes are not.
        bool safe;
    } cases[] = {
        {"MAIN", true},   {"A-B_C", true},   {"$#!@~'`{}", true}, {"\xC4\x80", true},
        {"A&B", false},   {"A|B", false},    {"A>B", false},      {"A<B", false},
        {"A^B", false},   {"%PATH%", false}, {"A(B)", false},     {"A;B", false},
        {"A\"B", false},  {"A=B", false},    {"A B", false},      {"A\tB", false},
        {"A\x01", false}, {"A+B", false},    {"A,B", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_safe_batch_name(c.name), c.safe) << c.name;
}
