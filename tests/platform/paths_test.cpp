/*
 * Checks how a file specification is taken apart into drive and directory and put together again
 * with a found name, and how a base name is cut from a full path. Only strings are involved, so
 * the files need not exist.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

TEST(SpecPaths, DriveDirectoryAndFullPathOfEverySpecificationForm) {
    struct Case {
        const char* spec;
        const char* drive;
        const char* dir;
        const char* full; // for the found name UI.LIB, with '\' as the separator
    } cases[] = {
        {"*.LIB", "", "", "UI.LIB"},
        {"D:*.LIB", "D:", "", "D:UI.LIB"},
        {"D:\\*.LIB", "D:", "\\", "D:\\UI.LIB"},
        {"D:\\WORK\\LIBS\\*.LIB", "D:", "\\WORK\\LIBS", "D:\\WORK\\LIBS\\UI.LIB"},
        {"d:\\work\\*.lib", "D:", "\\work", "D:\\work\\UI.LIB"},
        {"..\\LIBS\\*.LIB", "", "..\\LIBS", "..\\LIBS\\UI.LIB"},
        {"LIBS\\*.LIB", "", "LIBS", "LIBS\\UI.LIB"},
        {"D: *.LIB", "D:", "", "D:UI.LIB"},
        {"*.OBJ;*.LIB", "", "", "UI.LIB"},
        {"D:\\A\\*.OBJ;*.LIB", "D:", "\\A", "D:\\A\\UI.LIB"},
        {"D:\\A\\*.OBJ D:\\B\\*.LIB", "D:", "\\A\\*.OBJ D:\\B", "D:\\A\\*.OBJ D:\\B\\UI.LIB"},
        {"*.OBJ;D:\\B\\*.LIB", "*.OBJ;D:", "\\B", "*.OBJ;D:\\B\\UI.LIB"},
        {"/srv/app/*.OBJ", "", "/srv/app", "/srv/app/UI.LIB"},
        {"/*.OBJ", "", "/", "/UI.LIB"},
        {"  \\", "", "\\", "\\UI.LIB"},
        {"x", "", "", "UI.LIB"},
        {"", "", "", "UI.LIB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spec_drive(c.spec), c.drive) << c.spec;
        EXPECT_EQ(spec_dir(c.spec), c.dir) << c.spec;
        std::string full = make_path(spec_drive(c.spec), spec_dir(c.spec), "UI.LIB");
        // The host joins with its own separator; the rules are the same.
        std::string want = c.full;
        std::string dir = c.dir;
        // A separator is added only after a directory that does not end in one. For "D:" and
        // "\WORK\LIBS" it stands at index 2 + 10 = 12, and only that character is changed to the
        // host's.
        if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
            want.replace(std::string(c.drive).size() + dir.size(), 1, 1, path_separator());
        EXPECT_EQ(full, want) << c.spec;
    }
}

// The base name starts after the last separator or colon, skips leading blanks, ends at a blank or
// the extension and is cut to eight characters.
TEST(SpecPaths, BaseNameOfAFullPath) {
    struct Case {
        const char* path;
        const char* base;
    } cases[] = {
        {"D:\\APP\\MAIN.OBJ", "MAIN"},
        {"/srv/app/REPORT.OBJ", "REPORT"},
        {"D:MAIN.OBJ", "MAIN"},
        {"  MAIN.OBJ", "MAIN"},
        {"LONGFILENAME.OBJ", "LONGFILE"},
        {"D:\\OBJLIB\\TOOLS.LIB", "TOOLS"},
        {"A B.OBJ", "A"},
        {"NOEXT", "NOEXT"},
        {"dir\\", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base_name(c.path), c.base) << c.path;
}
