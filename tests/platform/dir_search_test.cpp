#include <gtest/gtest.h>

#include "platform/dir_search.h"

TEST(DosMatching, WildcardsCaseAndTheImpliedDot) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.OBJ", "main.obj", true},
        {"*.OBJ", "MAIN.OBJ", true},
        {"*.OBJ", "main.objx", false},
        {"*.OBJ", "a.b.obj", true},
        {"*.*", "README", true},
        {"*.", "README", true},
        {"*.", "MAIN.OBJ", false},
        {"*", "MAIN.OBJ", true},
        {"?.OBJ", "A.OBJ", true},
        {"?.OBJ", "AB.OBJ", false},
        {"TEST.OBJ", "test.obj", true},
        {"M*N.OBJ", "main.obj", true},
        {"M*N.OBJ", "mail.obj", false},
        {"M*N.OBJ", "moon.obj", true},
        {"*N*N.OBJ", "nanny.obj", false},
        {"*N*N.OBJ", "nann.obj", true},
        {"LONGFILENAME.OBJ", "longfilename.obj", true},
        {"*.LIB", "clip.lib", true},
        {"*.OBJ", ".OBJ", true},
        {"README", "readme", true},
        {"README.", "readme", true},
        {"*.", "a.", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DosMatching, ListIsCutAtBlanksSemicolonsAndCommas) {
    using Specs = std::vector<std::string>;
    // Directories that exist, for the rule on blanks in directory names.
    auto existing = [](std::string_view dir) {
        return dir == "My Project" || dir == "/home/me/My Project" || dir == "Other Dir" ||
               dir == "D:\\Old Work" || dir == "app";
    };
    struct Case {
        const char* list;
        Specs specs;
    } cases[] = {
        {"*.OBJ;*.LIB", {"*.OBJ", "*.LIB"}},
        {" ;,*.OBJ ,; UI.LIB,,", {"*.OBJ", "UI.LIB"}},
        {"a\tb", {"a\tb"}},
        {"", {}},
        {"*.OBJ *.LIB", {"*.OBJ", "*.LIB"}},
        {"My Project/*.OBJ", {"My Project/*.OBJ"}},
        {"  /home/me/My Project/*.OBJ  ", {"/home/me/My Project/*.OBJ"}},
        {"My Project/*.OBJ;Other Dir/*.LIB", {"My Project/*.OBJ", "Other Dir/*.LIB"}},
        {"D:\\Old Work\\*.OBJ,*.LIB", {"D:\\Old Work\\*.OBJ", "*.LIB"}},
        {"app/*.OBJ *.LIB", {"app/*.OBJ", "*.LIB"}},
        {"src/*.OBJ lib/*.LIB", {"src/*.OBJ", "lib/*.LIB"}},
        // A directory part with a blank that does not exist still splits.
        {"No Such/*.OBJ", {"No", "Such/*.OBJ"}},
        // Blanks and all, the pattern's too, once the directory qualifies.
        {"My Project/A *.OBJ", {"My Project/A *.OBJ"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_spec_list(c.list, existing), c.specs) << c.list;
    EXPECT_EQ(split_spec_list("My Project/*.OBJ", nullptr), (Specs{"My", "Project/*.OBJ"}));
}
