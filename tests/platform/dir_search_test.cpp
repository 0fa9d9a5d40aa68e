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
    EXPECT_EQ(split_spec_list("*.OBJ;*.LIB"), (Specs{"*.OBJ", "*.LIB"}));
    EXPECT_EQ(split_spec_list(" ;,*.OBJ ,; UI.LIB,,"), (Specs{"*.OBJ", "UI.LIB"}));
    EXPECT_EQ(split_spec_list("a\tb"), (Specs{"a\tb"}));
    EXPECT_EQ(split_spec_list(""), Specs{});
}
