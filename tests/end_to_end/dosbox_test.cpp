// The batch file run where it is meant to run: in DOS (DOSBox, headless), from
// the directory the tool ran in, with a CLIPPER.COM that logs each call and the
// directory it was made in.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return {};
}

struct Bounded {
    int status = -1;
    bool timed_out = false;
};

// Runs argv with both outputs to `log`, killed with its process group after
// `seconds`.
Bounded run_bounded(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& log, int seconds) {
    std::vector<char*> args;
    std::vector<std::string> store = argv;
    for (auto& a : store)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nul = open("/dev/null", O_RDONLY);
        if (out < 0 || nul < 0) _exit(126);
        dup2(nul, 0);
        dup2(out, 1);
        dup2(out, 2);
        for (const auto& e : env) {
            auto eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    Bounded r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            r.timed_out = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

std::string tail_of(const std::string& text, std::size_t n) {
    return text.size() > n ? "..." + text.substr(text.size() - n) : text;
}

// No sound, no devices; C: the tree, D: the stub and its log. The autoexec
// notes that DOS started, enters `start` (the directory the tool ran in), logs
// one call before and one after the batch file (so the log also shows where
// the batch file left the current directory), and ends DOSBox.
std::string dosbox_conf(const std::string& tree, const std::string& tools,
                        const std::string& start) {
    return "[sdl]\nfullscreen=false\noutput=surface\n"
           "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
           "[cpu]\ncore=normal\ncycles=max\n"
           "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
           "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n"
           "[joystick]\njoysticktype=none\n"
           "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
           "[dos]\nxms=true\nems=false\numb=true\nkeyboardlayout=none\n"
           "[autoexec]\n"
           "mount c \"" +
           tree + "\"\nmount d \"" + tools +
           "\"\n"
           "echo started>D:\\STARTED.TXT\n"
           "set PATH=Z:\\;D:\\\n"
           "c:\n"
           "cd \\" +
           start +
           "\n"
           "clipper BEFORE\n"
           "call RECOMP.BAT\n"
           "clipper AFTER\n"
           "exit\n";
}
// What DOS made of the batch file: the stub's log, or why DOSBox could not tell.
struct DosRun {
    std::string skip; // DOSBox cannot run here: the reason
    std::string log;  // the stub's lines, CR LF each
    std::string said; // the end of what DOSBox wrote, for a failure's message
    bool timed_out = false;
};

// Runs box/tree's batch file `start`\RECOMP.BAT in DOSBox, from C:\`start`.
DosRun run_batch_in_dosbox(const Sandbox& box, const std::string& start) {
    DosRun r;
    if (std::string(CLIPPER_STUB).empty()) {
        r.skip = "nasm was not found when the build was configured: no CLIPPER.COM stub";
        return r;
    }
    std::string dosbox = on_path("dosbox");
    if (dosbox.empty()) {
        r.skip = "no dosbox on PATH: DOSBox cannot run on this machine";
        return r;
    }
    for (const char* d : {"tools", "home"})
        box.mkdir(d);
    box.write("tools/CLIPPER.COM", [] {
        std::ifstream f(CLIPPER_STUB, std::ios::binary);
        return omf::Bytes(std::istreambuf_iterator<char>(f), {});
    }());
    box.write_text("dosbox.conf", dosbox_conf(box.path("tree"), box.path("tools"), start));
    Bounded run =
        run_bounded({dosbox, "-conf", box.path("dosbox.conf")},
                    {"HOME=" + box.path("home"), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                    box.path("dosbox.out"), 60);
    r.said = tail_of(box.read("dosbox.out"), 600);
    if (!box.exists("tools/STARTED.TXT")) {
        r.skip = "DOSBox does not start headless on this machine (exit status " +
                 std::to_string(run.status) + (run.timed_out ? ", killed after 60 s" : "") +
                 "): " + r.said;
        return r;
    }
    r.timed_out = run.timed_out;
    if (box.exists("tools/CLIPLOG.TXT")) r.log = box.read("tools/CLIPLOG.TXT");
    return r;
}
} // namespace

// Objects in the current directory and in SRC, SRC\SUB and LIB, one name in
// two of them: each batch line compiles in the directory its object lies in,
// and the batch file ends where it began.
TEST(DosBox, BatchFileCompilesEachObjectWhereItLies) {
    Sandbox box;
    for (const char* d : {"tree/src/SUB", "tree/lib"})
        box.mkdir(d);
    box.write("tree/MAIN.OBJ", object("MAIN", "CLIPPER501"));
    box.write("tree/NEWER.OBJ", object("NEWER", "CLIPPER520"));
    box.write("tree/lib/MFB.OBJ", object("MFB", "CLIPPER501"));
    box.write("tree/lib/old.obj", object("OLD", "CLIPPER501"));
    box.write("tree/src/ENTRY.OBJ", object("ENTRY", "CLIPPER501"));
    box.write("tree/src/SUB/MFB.OBJ", object("MFB", "CLIPPER501"));
    box.write("tree/src/SUB/NEW.OBJ", object("NEW", "CLIPPER520"));
    box.write("tree/src/SUB/TELA2.OBJ", object("TELA2", "CLIPPER501"));
    RunResult made = run_kestrom({"/S", "*.OBJ", "/BAT"}, {box.path("tree")});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(box.exists("tree/RECOMP.BAT")) << made.err;
    DosRun run = run_batch_in_dosbox(box, "");
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    ASSERT_FALSE(run.timed_out) << "DOSBox did not finish the batch file within 60 s: " << run.said;
    EXPECT_EQ(run.log,
              dos_lines({"BEFORE C:\\", "MAIN C:\\", "MFB C:\\LIB", "OLD C:\\LIB", "ENTRY C:\\SRC",
                         "MFB C:\\SRC\\SUB", "TELA2 C:\\SRC\\SUB", "AFTER C:\\"}))
        << run.said;
}

// Trees that sent the batch file astray: case twins, which DOS cannot tell
// apart (a file no pattern keeps among them), objects reached through ".."
// that lie where the tool ran, and a library in a build directory named OBJ.
// Each line compiles where its object lies, and the batch file ends in PROJ,
// where it began.
TEST(DosBox, TwinsAndObjectsReachedThroughDotDotEndWhereTheyBegan) {
    struct Case {
        const char* what;
        std::vector<std::string> objects; // below tree/, each 5.01; a name without '.' is text
        std::vector<std::string> args;
        std::vector<std::string> log;
        int status = 1; // 1: one object at least is left out
    } cases[] = {
        {"case twins",
         {"proj/A/ONE.OBJ", "proj/a/SUB/TWO.OBJ", "proj/B/THREE.OBJ", "proj/MAIN.OBJ",
          "proj/main.obj", "proj/X.OBJ"},
         {"-r", "*.OBJ", "/BAT"},
         {"BEFORE C:\\PROJ", "X C:\\PROJ", "THREE C:\\PROJ\\B", "AFTER C:\\PROJ"}},
        {"objects reached through ..",
         {"UP.OBJ", "proj/MAIN.OBJ", "proj/SUB/D.OBJ"},
         {"-r", "../*", "/BAT"},
         {"BEFORE C:\\PROJ", "MAIN C:\\PROJ", "D C:\\PROJ\\SUB", "AFTER C:\\PROJ"}},
        {"directory twins named by two specifications",
         {"proj/A/ONE.OBJ", "proj/a/TWO.OBJ", "proj/B/THREE.OBJ"},
         {"A/*.OBJ;a/*.OBJ;B/*.OBJ", "/BAT"},
         {"BEFORE C:\\PROJ", "THREE C:\\PROJ\\B", "AFTER C:\\PROJ"}},
        {"a plain file of a directory's DOS name",
         {"proj/build/MAIN.OBJ", "proj/LIB/OLD.OBJ", "proj/BUILD"},
         {"-r", "*.OBJ", "/BAT"},
         {"BEFORE C:\\PROJ", "OLD C:\\PROJ\\LIB", "AFTER C:\\PROJ"}},
        {"a library in a directory named OBJ",
         {"proj/OBJ/TOOLS.LIB", "proj/OBJ/MAIN.OBJ", "proj/LIB/TOOLS.LIB"},
         {"-r", "*.OBJ;*.LIB", "/BAT"},
         {"BEFORE C:\\PROJ", "MAIN C:\\PROJ\\OBJ", "AFTER C:\\PROJ"},
         0},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.mkdir("tree");
        for (const std::string& path : c.objects) {
            for (std::size_t at = path.find('/'); at != std::string::npos;
                 at = path.find('/', at + 1))
                box.mkdir("tree/" + path.substr(0, at));
            std::string name = path.substr(path.rfind('/') + 1);
            if (name.find('.') == std::string::npos)
                box.write_text("tree/" + path, "not an object\n");
            else
                box.write("tree/" + path, object(name.substr(0, name.find('.')), "CLIPPER501"));
        }
        RunResult made = run_kestrom(c.args, {box.path("tree/proj")});
        EXPECT_EQ(made.status, c.status) << c.what << "\n" << made.out;
        ASSERT_TRUE(box.exists("tree/proj/RECOMP.BAT")) << c.what << made.out;
        DosRun run = run_batch_in_dosbox(box, "PROJ");
        if (!run.skip.empty()) GTEST_SKIP() << run.skip;
        ASSERT_FALSE(run.timed_out)
            << c.what << ": DOSBox did not finish within 60 s: " << run.said;
        EXPECT_EQ(run.log, dos_lines(c.log)) << c.what << "\n"
                                             << box.read("tree/proj/RECOMP.BAT") << run.said;
    }
}
