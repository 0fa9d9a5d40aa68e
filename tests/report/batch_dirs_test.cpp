#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "report/batch_dirs.h"
#include "support/sandbox.h"

namespace {
// Runs the rest of a test in `dir`, the directory the batch file is written in.
struct InDirectory {
    std::string was;
    explicit InDirectory(const std::string& dir) {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer) != nullptr) was = buffer;
        EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
    }
    ~InDirectory() { EXPECT_EQ(chdir(was.c_str()), 0) << was; }
};
} // namespace

// Reached through "..", a directory lies here only when the one the search
// entered does: `SUB`, the DOS view of `sub`, would find the link to here.
TEST(BatchDirs, ADirectoryThroughDotDotIsTheOneTheSearchEntered) {
    Sandbox box;
    box.mkdir("x");
    box.mkdir("x/proj");
    box.mkdir("x/sub");
    ASSERT_EQ(symlink("proj", box.path("x/SUB").c_str()), 0);
    InDirectory in(box.path("x/proj"));
    struct Case {
        const char* native;
        const char* below;
        BatchDirKind kind;
    } cases[] = {
        {"../sub/EVIL.OBJ", "SUB", BatchDirKind::unwritable},
        {"../proj/MAIN.OBJ", "PROJ", BatchDirKind::current},
    };
    for (const Case& c : cases) {
        BatchDirs dirs = batch_dirs_for({"../*.OBJ"}, Walk::below_too);
        FoundFile found;
        found.spec = "../*.OBJ";
        found.below = c.below;
        found.native = c.native;
        found.name = std::string(c.native).substr(std::string(c.native).rfind('/') + 1);
        EXPECT_EQ(batch_dir_of(dirs, found).kind, c.kind) << c.native;
    }
}
