/*
 * Checks the DOS rules for matching, splitting and ordering names on plain strings, then runs
 * listings and searches over files made in a sandbox directory. The comparison that the order
 * tests establish serves in the listing test as the yardstick for a directory of several hundred
 * entries. The search tests drive one loop: the first call starts a request, later calls go on
 * from the state kept in the search object, and the loop ends when a call returns false. Expected
 * results hold both the entries and their order, so a change in either shows up as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dir_list.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "support/sandbox.h"

// A name without a dot counts as if it ended in one. That is why `*.*` takes README, the second
// star matching nothing, and why `*.` takes README and `a.` but not MAIN.OBJ, which has text after
// its dot. A star must be able to stretch again after a first fit: for `*N*N.OBJ` the last N has
// to stand right before the dot, which holds for nann.obj and fails for nanny.obj because of its
// y.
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
        // The directory is asked for without its closing slash or backslash, so the names here
        // carry none.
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
    // With no function to ask, no directory counts as existing and the blank cuts.
    EXPECT_EQ(split_spec_list("My Project/*.OBJ", nullptr), (Specs{"My", "Project/*.OBJ"}));
}

// Capitals are compared first and the names' own bytes only break a tie. By raw bytes `a.obj`
// (0x61) would come after `B.OBJ` (0x42); in the DOS view 0x41 comes before 0x42. Among the twins,
// MAIN.OBJ precedes Main.obj because 0x41 is below 0x61 at the second letter.
TEST(DosOrder, BytesOfTheDosViewThenTheOwnBytesOfCaseTwins) {
    struct Case {
        const char* a;
        const char* b;
    } before[] = {
        {"A.OBJ", "B.OBJ"},
        {"a.obj", "B.OBJ"},       // the DOS view is in capitals
        {"a.obj", "_.OBJ"},       // 'a' counts as 'A', before '_'
        {"A.B", "AB"},            // '.' is a byte like any other
        {"MAIN", "MAIN.OBJ"},     // a shorter name first
        {"MAIN.OBJ", "Main.obj"}, // twins by their own bytes
        {"Main.obj", "main.obj"},
        {"Z", "\xC4"}, // bytes above 127 after ASCII, unsigned
    };
    for (const Case& c : before) {
        EXPECT_TRUE(dos_order_before(c.a, c.b)) << c.a << " " << c.b;
        // The reverse must be false as well, and so must a name against itself below: std::sort
        // needs a strict order, and the large listing test sorts with this function.
        EXPECT_FALSE(dos_order_before(c.b, c.a)) << c.a << " " << c.b;
    }
    EXPECT_FALSE(dos_order_before("SAME", "SAME"));
}

TEST(DosOrder, KeysThatDifferOrderAsTheNames) {
    const char* names[] = {"A.OBJ", "a.obj",        "_.OBJ",        "A.B",      "AB",
                           "MAIN",  "MAIN.OBJ",     "Main.obj",     "main.obj", "Z",
                           "\xC4",  "MAINLIB1.OBJ", "MAINLIB2.OBJ", "MAINLIB",  "MAINLIB.",
                           "",      "abcdefgh",     "ABCDEFGHI",    "abcdefg"};
    for (const char* a : names)
        for (const char* b : names) {
            const std::uint64_t x = dos_order_key(a), y = dos_order_key(b);
            // Equal keys promise nothing about the order; whoever sorts by them has to compare the
            // names then.
            if (x != y) {
                EXPECT_EQ(x < y, dos_order_before(a, b)) << a << " " << b;
            }
            // Names that are the same to DOS must share a key, so that twins such as MAIN.OBJ and
            // main.obj stay together and only their own bytes put them in order.
            if (same_dos_name(a, b)) {
                EXPECT_EQ(x, y) << a << " " << b;
            }
        }
}

namespace {
// The sandbox's directory listed for "*.OBJ".
bool list_objects(const Sandbox& box, Listing& listing) {
    // The shape says what a listing keeps. Its patterns are set first and indexed next, before the
    // listing is read with it.
    WalkShape shape;
    shape.patterns = {"*.OBJ"};
    index_patterns(shape);
    HostDir dir;
    std::string reason;
    if (host_dir_open(host_dir_native(box.dir), dir, reason) != ListOpen::opened) return false;
    HostEntry scratch;
    // The outcome is kept in a variable so that the directory is closed whether or not reading it
    // succeeded.
    const bool read = read_listing(dir, shape, scratch, listing);
    host_dir_close(dir);
    return read;
}
} // namespace

// A directory large enough to be sorted by keys gives its entries in the
// order its names give, the case twins among them marked.
TEST(DirList, LargeListingInTheDosOrder) {
    Sandbox box;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        // 7919 and 1000 share no factor, so the 300 numbers are all different, and they come out
        // of order: 0, 919, 838 and so on. The files are thus not written in the order expected of
        // the listing.
        const std::string n = std::to_string(i * 7919 % 1000);
        names.push_back("MOD" + n + ".OBJ");
        // The second name differs from the first in the case of its stem, and for every third
        // number in its extension too. Both exist side by side only where the file system tells
        // case apart.
        names.push_back("Mod" + n + (i % 3 == 0 ? ".obj" : ".OBJ"));
    }
    // These three share their first eleven characters, so only what follows can put them in order.
    // None has a twin.
    names.push_back("MODULE_LONG_NAME.OBJ");
    names.push_back("MODULE_LONG_NAMF.OBJ");
    names.push_back("MODULE_LONG.OBJ");
    for (const std::string& n : names)
        box.write(n, {});
    // The expected order comes from comparing whole names, with no key involved, so it is an
    // independent check on a listing sorted by keys.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return dos_order_before(a, b); });
    Listing listing;
    ASSERT_TRUE(list_objects(box, listing));
    // This has to stop the test on a mismatch, because the loop below indexes both lists by the
    // same number.
    ASSERT_EQ(listing.files.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(listing.name_of(listing.files[i]), names[i]) << i;
        // A search from the end limited to position 0 only asks whether the name begins with
        // MODULE. The 600 numbered names do not, and each of them has its twin.
        const bool twin = names[i].rfind("MODULE", 0) != 0;
        EXPECT_EQ(listing.files[i].twin == CaseTwin::twinned, twin) << names[i];
    }
}

// An entry left out (a file no pattern matches, a directory not walked) still
// makes the entry kept under its DOS name a twin.
TEST(DirList, EntriesLeftOutStillMakeTwins) {
    Sandbox box;
    for (const char* n : {"MAIN.OBJ", "OTHER.OBJ", "Tools.Obj", "MAIN.PRG"})
        box.write(n, {});
    // This name goes on after `.obj`, so it is a different DOS name and leaves OTHER.OBJ without a
    // twin. MAIN.PRG likewise does nothing to MAIN.OBJ; the directory Main.Obj does.
    box.write("other.obj.txt", {});
    box.mkdir("tools.obj");
    box.mkdir("Main.Obj");
    Listing listing;
    ASSERT_TRUE(list_objects(box, listing));
    // Only the three files matching `*.OBJ` are kept. The two directories leave no entry of their
    // own, just the mark on MAIN.OBJ and Tools.Obj.
    ASSERT_EQ(listing.files.size(), 3u);
    EXPECT_EQ(listing.name_of(listing.files[0]), "MAIN.OBJ");
    EXPECT_EQ(listing.files[0].twin, CaseTwin::twinned);
    EXPECT_EQ(listing.name_of(listing.files[1]), "OTHER.OBJ");
    EXPECT_EQ(listing.files[1].twin, CaseTwin::none);
    EXPECT_EQ(listing.name_of(listing.files[2]), "Tools.Obj");
    EXPECT_EQ(listing.files[2].twin, CaseTwin::twinned);
}

// Results are grouped by spec before place: W.LIB lies in `b`, above X.OBJ in `b/c`, yet comes
// last because its pattern is second in the list. Within a spec, a directory's own files come
// before those further down.
TEST(DirSearch, WalkGivesEachFileItsPatternAndTheDirectoriesBelow) {
    Sandbox box;
    box.mkdir("b/c");
    box.mkdir("a");
    box.write("b/c/X.OBJ", {});
    box.write("a/Y.OBJ", {});
    box.write("Z.OBJ", {});
    box.write("b/W.LIB", {});
    const std::string top = box.dir + "/";
    struct Found {
        std::size_t spec_index;
        std::string below;
        std::string name;
        bool operator==(const Found&) const = default;
    };
    std::vector<Found> got;
    FoundFile f;
    DirSearch search;
    SearchRequest walk;
    walk.specs = {top + "*.OBJ", top + "*.LIB"};
    walk.walk = Walk::below_too;
    for (bool more = find_first_file(search, walk, f); more; more = find_next_file(search, f))
        if (f.kind == FoundKind::file) got.push_back({f.spec_index, f.below, f.name});
    // The path below the top is given in the DOS view, in capitals and joined by the separator in
    // force, so the expected text is built with that separator.
    const std::string sep(1, path_separator());
    EXPECT_EQ(got, (std::vector<Found>{{0, "", "Z.OBJ"},
                                       {0, "A", "Y.OBJ"},
                                       {0, "B" + sep + "C", "X.OBJ"},
                                       {1, "B", "W.LIB"}}));
    std::vector<std::string> only_top;
    // A request left at its default walk stays in the directory named. The same search object is
    // used again, the first call starting it afresh.
    SearchRequest here;
    here.specs = {top + "*.OBJ"};
    // The path below is appended to the name so that a file from a subdirectory could not pass for
    // one at the top.
    for (bool more = find_first_file(search, here, f); more; more = find_next_file(search, f))
        only_top.push_back(f.name + f.below);
    EXPECT_EQ(only_top, (std::vector<std::string>{"Z.OBJ"}));
}

// Depth counts directories below the one named in the spec: 0 keeps to that directory, 1 adds
// `src`, 2 adds `src/sub` but not `subsub`. Excluding a directory drops all beneath it, so `OLD`
// takes `OLD/deep` along. `*.*` excludes every directory here, dot or none, and only A.OBJ is
// left.
TEST(DirSearch, ExcludedAndTooDeepDirectoriesAreNeverEntered) {
    Sandbox box;
    box.mkdir("OLD/deep");
    box.mkdir("backup.1");
    box.mkdir("src/sub/subsub");
    box.write("A.OBJ", {});
    box.write("OLD/B.OBJ", {});
    box.write("OLD/deep/C.OBJ", {});
    box.write("backup.1/D.OBJ", {});
    box.write("src/E.OBJ", {});
    box.write("src/sub/F.OBJ", {});
    box.write("src/sub/subsub/G.OBJ", {});
    const std::string sep(1, path_separator());
    auto dirs = [&sep](std::string text) {
        for (char& c : text)
            if (c == '/') c = sep[0];
        return text;
    };
    struct Case {
        std::vector<std::string> exclude;
        std::size_t max_depth;
        std::vector<std::string> found; // below and name, joined as a full path's tail
    } cases[] = {
        {{},
         no_depth_limit,
         {"A.OBJ", "BACKUP.1/D.OBJ", "OLD/B.OBJ", "OLD/DEEP/C.OBJ", "SRC/E.OBJ", "SRC/SUB/F.OBJ",
          "SRC/SUB/SUBSUB/G.OBJ"}},
        // Any case, wildcards, at any level.
        {{"old"},
         no_depth_limit,
         {"A.OBJ", "BACKUP.1/D.OBJ", "SRC/E.OBJ", "SRC/SUB/F.OBJ", "SRC/SUB/SUBSUB/G.OBJ"}},
        {{"BACK*", "s?b"}, no_depth_limit, {"A.OBJ", "OLD/B.OBJ", "OLD/DEEP/C.OBJ", "SRC/E.OBJ"}},
        {{"*.*"}, no_depth_limit, {"A.OBJ"}},
        // A file's pattern is no directory's: D.OBJ's directory has a dot.
        {{"*.OBJ"},
         no_depth_limit,
         {"A.OBJ", "BACKUP.1/D.OBJ", "OLD/B.OBJ", "OLD/DEEP/C.OBJ", "SRC/E.OBJ", "SRC/SUB/F.OBJ",
          "SRC/SUB/SUBSUB/G.OBJ"}},
        {{}, 0, {"A.OBJ"}},
        {{}, 1, {"A.OBJ", "BACKUP.1/D.OBJ", "OLD/B.OBJ", "SRC/E.OBJ"}},
        {{"OLD"}, 2, {"A.OBJ", "BACKUP.1/D.OBJ", "SRC/E.OBJ", "SRC/SUB/F.OBJ"}},
    };
    for (const Case& c : cases) {
        SearchRequest request;
        request.specs = {box.dir + "/*.OBJ"};
        request.walk = Walk::below_too;
        request.exclude = c.exclude;
        request.max_depth = c.max_depth;
        std::vector<std::string> got;
        std::size_t widest = 0;
        FoundFile f;
        DirSearch search;
        for (bool more = find_first_file(search, request, f); more;
             more = find_next_file(search, f)) {
            // Any other kind of result, such as a problem with a directory, ends the test and
            // prints its reason.
            ASSERT_EQ(f.kind, FoundKind::file) << f.problem.shown << ": " << f.problem.reason;
            got.push_back(f.below.empty() ? f.name : f.below + sep + f.name);
            // The width is that of the path below the top plus the name. With no limits the widest
            // is SRC/SUB/SUBSUB/G.OBJ, 20 characters; at depth 1 it is BACKUP.1/D.OBJ, 14. The
            // measuring call below adds a prefix of 0 to agree with this.
            widest = std::max(widest, got.back().size());
        }
        std::vector<std::string> want;
        for (const std::string& w : c.found)
            want.push_back(dirs(w));
        const std::string what =
            testing::PrintToString(c.exclude) + " " + std::to_string(c.max_depth);
        EXPECT_EQ(got, want) << what;
        // The first pass measures what the second gives out.
        EXPECT_EQ(
            measure_widest_path(search, request, [](std::string_view) { return std::size_t{0}; }),
            widest)
            << what;
    }
}

// The results follow the list and not the directory's order, so B.OBJ comes first and again near
// the end. Main.obj is found by its name and once more by `M*.OBJ`. The last spec finds no file,
// since `noext` has no extension to match.
TEST(DirSearch, NamesWithoutWildcardsOfOneDirectoryInTheListsOrder) {
    Sandbox box;
    box.write("noext", {});
    box.write("Main.obj", {});
    box.write("B.OBJ", {});
    const std::string top = box.dir + "/";
    SearchRequest request;
    // In DOS fashion: any case, and a name without '.' as if it ended in one;
    // a name given twice is found twice, and a pattern takes its turn.
    request.specs = {top + "b.obj", top + "NOEXT.", top + "MAIN.OBJ", top + "M*.OBJ",
                     top + "noext", top + "B.OBJ",  top + "NOEXT.OBJ"};
    std::vector<std::pair<std::size_t, std::string>> got;
    FoundFile f;
    DirSearch search;
    for (bool more = find_first_file(search, request, f); more; more = find_next_file(search, f))
        if (f.kind == FoundKind::file) got.emplace_back(f.spec_index, f.name);
    EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::string>>{{0, "B.OBJ"},
                                                                     {1, "NOEXT"},
                                                                     {2, "MAIN.OBJ"},
                                                                     {3, "MAIN.OBJ"},
                                                                     {4, "NOEXT"},
                                                                     {5, "B.OBJ"}}));
}
