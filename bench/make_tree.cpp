// Writes the benchmark trees: a project kept in git (FILES files in FILES/10
// directories up to eight levels deep, a third of them objects and libraries,
// the rest sources, headers, data and docs, and a .git directory of FILES/4
// files), or one flat directory of FILES objects. Prints what it wrote.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "omf_writer.h"

namespace {
// A 64-bit linear congruential generator that wraps modulo 2^64 and has its seed as its only
// state, so one seed gives one sequence. An added, removed or moved draw changes everything drawn
// after it.
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The low bits of such a generator repeat after short periods, so only the top 31 are
        // returned.
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1; n must not be 0.
    unsigned below(unsigned n) { return next() % n; }
};

// Files under .git are counted in git_files alone, so files is what a walk that skips .git should
// find; bytes takes in both.
struct Totals {
    long files = 0, dirs = 0, objects = 0, libraries = 0, git_files = 0;
    long long bytes = 0;
};

// Replaces what stands at path and takes a short write as a failure, without a retry. Only bytes
// is counted here; the callers count the files by kind.
bool write_bytes(const std::string& path, const void* data, std::size_t size, Totals& t) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && write(fd, data, size) == static_cast<ssize_t>(size);
    if (fd >= 0) close(fd);
    if (!ok) std::fprintf(stderr, "make_tree: cannot write %s\n", path.c_str());
    t.bytes += static_cast<long long>(size);
    return ok;
}

// A directory that already exists is a failure too, so a second tree in the same DIR stops here.
// Parents must be made before their children.
bool make_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0) return true;
    std::fprintf(stderr, "make_tree: cannot create %s\n", path.c_str());
    return false;
}

std::string cased(std::string s, bool lower) {
    for (char& c : s)
        if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Objects from under 1 KiB to a few tens of KiB: most hold their marker some
// hundreds of bytes in, about one in twenty 4 to 8 KiB in.
omf::Module tree_module(Random& rnd, const std::string& stem, long n) {
    omf::Module m;
    m.header_name = rnd.below(2) ? stem + ".PRG" : stem;
    m.version = rnd.below(3) == 0 ? 501 : 520;
    bool large = rnd.below(20) == 0;
    // Large modules get 400 to 749 externs. The others get 10 to 59, or in one case of four draw
    // from the wider range of 10 to 129.
    m.extern_count = large ? 400 + static_cast<int>(rnd.below(350))
                           : 10 + static_cast<int>(rnd.below(rnd.below(4) == 0 ? 120 : 50));
    m.publics = {stem};
    // Adds none to three further names: stem MFB12345 with a draw of 2 gives MFB1232 and MFB1231.
    for (unsigned p = rnd.below(4); p > 0; --p)
        m.publics.push_back(stem.substr(0, 6) + std::to_string(p));
    m.default_library_comments = rnd.below(10) < 4;
    m.defines_marker = rnd.below(200) == 0;
    m.code_bytes = rnd.below(8) == 0 ? 4000 + rnd.below(26000) : 100 + rnd.below(3500);
    m.stray_80_before_marker = static_cast<int>(rnd.below(8));
    m.seed = static_cast<std::uint32_t>(n + 1);
    return m;
}

const char* const source_lines[] = {
    "LOCAL nChoice := 0, cScreen := SAVESCREEN(0, 0, 24, 79)\r\n",
    "USE CLIENTES INDEX CLICOD, CLINOME NEW\r\n",
    "@ 10, 20 SAY \"Codigo:\" GET nCodigo PICTURE \"99999\"\r\n",
    "DO WHILE !EOF()\r\n",
    "   IF EMPTY(cNome)\r\n",
    "      EXIT\r\n",
    "   ENDIF\r\n",
    "   SKIP\r\n",
    "ENDDO\r\n",
    "RESTSCREEN(0, 0, 24, 79, cScreen)\r\n",
    "RETURN NIL\r\n",
    "* Compile with CLIPPER /n/w/m/a and link with RTLINK\r\n",
    "#include \"INKEY.CH\"\r\n",
    "SET COLOR TO W/B, N/W\r\n",
};

// Source, header, data or document text of 100 bytes to a few KiB.
std::string text_file(Random& rnd, const std::string& stem, unsigned up_to) {
    std::string s = "* " + stem + "\r\nFUNCTION " + stem + "()\r\n";
    // The target of 100 to 99 + up_to bytes is drawn once. Whole lines are added until it is
    // reached, so the text may pass it by part of a line.
    for (unsigned size = 100 + rnd.below(up_to); s.size() < size;)
        s += source_lines[rnd.below(sizeof source_lines / sizeof *source_lines)];
    return s;
}

std::string hex_name(Random& rnd, int digits) {
    std::string s;
    while (static_cast<int>(s.size()) < digits)
        s += "0123456789abcdef"[rnd.below(16)];
    return s;
}

const char* const dir_stems[] = {"SRC",      "LIB",    "CLIPPER", "CRC",     "CRL",    "MODULOS",
                                 "RELAT",    "TELAS",  "INCLUDE", "UTIL",    "DOCS",   "BACKUP",
                                 "CADASTRO", "FONTES", "OBJ",     "ESTOQUE", "VENDAS", "Sistema"};
const char* const file_stems[] = {"MFB", "MSG",  "TELA", "CAD",   "REL",  "MENU",  "FUNC",
                                  "IMP", "CONS", "ERRO", "INDEX", "UTIL", "BAIXA", "CLI"};
// .CH stands twice, which gives it two chances in twelve.
const char* const other_exts[] = {".CH",  ".CH",  ".TXT", ".DOC", ".DBF", ".NTX",
                                  ".BAK", ".LNK", ".RMK", ".BAT", ".MAK", ".FRM"};

// The parent is an index rather than a pointer because the vector of directories grows while the
// tree is laid out; the root has depth 0 and parent -1. The count of children numbers the names
// given below a directory.
struct Dir {
    std::string path;
    int depth;
    int parent;
    int children = 0;
    bool lower; // copied off DOS by a tool that gave lower-case names
};

// Objects, libraries and other files that share their stems, as a project
// keeps MFB.PRG beside MFB.OBJ; about one stem in forty is a library.
bool write_stem(Random& rnd, const Dir& d, long n, Totals& t) {
    // The running number n keeps stems apart across the whole tree, so no two calls write the same
    // file.
    std::string stem = std::string(file_stems[rnd.below(sizeof file_stems / sizeof *file_stems)]) +
                       std::to_string(n);
    std::string base = d.path + "/" + cased(stem, d.lower);
    omf::Bytes obj;
    if (rnd.below(40) == 0) {
        std::vector<omf::Module> mods;
        for (unsigned i = 5 + rnd.below(rnd.below(4) == 0 ? 200 : 40); i > 0; --i)
            mods.push_back(tree_module(rnd, stem.substr(0, 4) + std::to_string(i), n * 1000 + i));
        obj = omf::library(mods);
        ++t.libraries;
        if (!write_bytes(base + cased(".LIB", d.lower), obj.data(), obj.size(), t)) return false;
        std::string link = text_file(rnd, stem, 600);
        if (!write_bytes(base + cased(".LNK", d.lower), link.data(), link.size(), t)) return false;
    } else {
        obj = omf::module(tree_module(rnd, stem, n));
        ++t.objects;
        if (!write_bytes(base + cased(".OBJ", d.lower), obj.data(), obj.size(), t)) return false;
        std::string prg = text_file(rnd, stem, 6000);
        if (!write_bytes(base + cased(".PRG", d.lower), prg.data(), prg.size(), t)) return false;
    }
    std::string other = text_file(rnd, stem, 3000);
    const char* ext = other_exts[rnd.below(sizeof other_exts / sizeof *other_exts)];
    // The underscore keeps this name clear of the two files above: CLI57.OBJ and CLI57.PRG may be
    // joined by CLI57_3.CH.
    std::string name = base + "_" + std::to_string(rnd.below(10)) + cased(ext, d.lower);
    if (!write_bytes(name, other.data(), other.size(), t)) return false;
    // Counted only once all three files are written; write_tree ends its loop on this total.
    t.files += 3;
    return true;
}

// A repository's own directory: loose objects in 256 fan-out directories,
// packs, refs, hooks. One file in a hundred there is named and shaped as an
// object, so that a walk that entered .git would show in the counts.
bool write_git(Random& rnd, const std::string& root, long count, Totals& t) {
    std::string git = root + "/.git";
    // The order matters, since each parent must exist before the directories in it.
    for (const char* d : {"", "/objects", "/objects/pack", "/objects/info", "/refs", "/refs/heads",
                          "/refs/tags", "/hooks", "/info", "/logs"})
        if (!make_dir(git + d)) return false;
    // Names run from 00 to ff in lower case, the same digits hex_name draws, so every loose object
    // finds its directory.
    for (int fan = 0; fan < 256; ++fan) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", fan);
        if (!make_dir(git + "/objects/" + hex)) return false;
    }
    std::string small = "ref: refs/heads/main\n";
    for (const char* f : {"/HEAD", "/config", "/description", "/info/exclude", "/refs/heads/main",
                          "/packed-refs", "/logs/HEAD", "/hooks/pre-commit.sample"}) {
        if (!write_bytes(git + f, small.data(), small.size(), t)) return false;
        ++t.git_files;
    }
    std::vector<unsigned char> blob;
    // Starts at 8, after the fixed files above, so that they count towards the total; a count
    // below 8 still leaves those eight. The first object-shaped file comes at i = 100.
    for (long i = t.git_files; i < count; ++i) {
        std::string name = git + "/objects/" + hex_name(rnd, 2) + "/" + hex_name(rnd, 38);
        if (i % 100 == 0) {
            omf::Bytes obj = omf::module(tree_module(rnd, "GIT" + std::to_string(i), i));
            if (!write_bytes(name + ".OBJ", obj.data(), obj.size(), t)) return false;
        } else {
            // Nine blobs in ten have 60 to 1559 bytes, the tenth up to 20059.
            blob.resize(60 + rnd.below(rnd.below(10) == 0 ? 20000 : 1500));
            for (auto& b : blob)
                b = static_cast<unsigned char>(rnd.next());
            if (!write_bytes(name, blob.data(), blob.size(), t)) return false;
        }
        ++t.git_files;
    }
    return true;
}

// Lays out the directories level by level, then scatters the stems over them, then adds .git. The
// root must already exist, as only directories below it are made.
bool write_tree(const std::string& root, long files, Totals& t) {
    Random rnd{20260101};
    long dir_count = std::max(1L, files / 10);
    std::vector<Dir> dirs = {{root, 0, -1, 0, false}};
    // Most directories lie three to six levels deep, a few at the eighth;
    // each hangs below one of the level above, some of which hold many.
    const int per_mille[] = {1, 30, 150, 270, 270, 170, 80, 29};
    // Level k takes the indices from level_start[k] up to, but not including, level_start[k + 1];
    // the root alone is level 0.
    std::vector<std::size_t> level_start = {0, 1};
    for (int depth = 1; depth <= 8; ++depth) {
        // The minimums keep all eight levels present in small trees, which then exceed FILES/10:
        // 100 files ask for 10 directories and get 17.
        long want = std::max(depth == 1 ? 8L : 1L, dir_count * per_mille[depth - 1] / 1000);
        std::size_t above = level_start[depth - 1], count = level_start[depth] - above;
        for (long k = 0; k < want; ++k) {
            double u = (rnd.next() % 1000000) / 1e6;
            // Squaring u favours low indices: half the draws fall in the first quarter of the
            // level above. As u stays below 1, the index stays within that level.
            int p = static_cast<int>(above + static_cast<std::size_t>(u * u * count));
            Dir d;
            d.parent = p;
            d.depth = depth;
            // A directory takes its parent's case, except that one in eight switches to the other.
            d.lower = depth == 1 ? rnd.below(3) == 0 : dirs[p].lower != (rnd.below(8) == 0);
            std::string stem = dir_stems[rnd.below(sizeof dir_stems / sizeof *dir_stems)];
            // The number is the child's place under its parent, so siblings never share a name
            // even when their stems do; only a first child may go without one.
            if (dirs[p].children++ > 0 || rnd.below(2)) stem += std::to_string(dirs[p].children);
            d.path = dirs[p].path + "/" + cased(stem, d.lower);
            if (!make_dir(d.path)) return false;
            dirs.push_back(d);
        }
        level_start.push_back(dirs.size());
    }
    t.dirs = static_cast<long>(dirs.size()) - 1;
    // Three files per stem, spread unevenly: a few directories hold hundreds.
    std::vector<double> weight_sum;
    double total = 0;
    // Weights run from about 0.98 to 50, and the running sums turn them into adjoining intervals,
    // one for each directory, the root included.
    for (std::size_t i = 0; i < dirs.size(); ++i)
        weight_sum.push_back(total += 1 / (0.02 + (rnd.next() % 1000000) / 1e6));
    for (long n = 0; t.files < files; ++n) {
        double pick = (rnd.next() % 1000000) / 1e6 * total;
        // Finds the first sum above pick: with sums 50, 51 and 53, a pick of 50.5 gives index 1.
        // The clamp below keeps the index in range whatever the rounding.
        auto at = static_cast<std::size_t>(
            std::upper_bound(weight_sum.begin(), weight_sum.end(), pick) - weight_sum.begin());
        if (!write_stem(rnd, dirs[std::min(at, dirs.size() - 1)], n, t)) return false;
    }
    if (!write_git(rnd, root, files / 4, t)) return false;
    int depth = 0;
    for (const Dir& d : dirs)
        depth = std::max(depth, d.depth);
    std::printf("%ld files in %ld directories, %d levels deep: %ld objects, %ld libraries; "
                "%ld files in .git; %.0f MiB\n",
                t.files, t.dirs, depth, t.objects, t.libraries, t.git_files,
                static_cast<double>(t.bytes) / (1 << 20));
    return true;
}

bool write_flat(const std::string& root, long files, Totals& t) {
    Random rnd{777};
    for (long n = 0; n < files; ++n) {
        std::string stem = "O" + std::to_string(n);
        omf::Module m = tree_module(rnd, stem, n);
        // These replace what tree_module drew, so that every object here stays small: 200 to 1699
        // bytes of code and at most 60 externs.
        m.code_bytes = 200 + rnd.below(1500);
        m.extern_count = std::min(m.extern_count, 60);
        omf::Bytes obj = omf::module(m);
        std::string name = root + "/" + cased(stem + ".OBJ", n % 3 == 0);
        if (!write_bytes(name, obj.data(), obj.size(), t)) return false;
        ++t.files;
        ++t.objects;
    }
    std::printf("%ld objects in one directory; %.0f MiB\n", t.files,
                static_cast<double>(t.bytes) / (1 << 20));
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "tree") != 0 && std::strcmp(argv[1], "flat") != 0)) {
        std::fprintf(stderr, "usage: make_tree tree|flat DIR FILES\n");
        return 2;
    }
    // Text that is not a number gives 0, which in tree mode still makes 15 directories and the
    // fixed part of .git.
    long files = std::atol(argv[3]);
    Totals t;
    bool ok = std::strcmp(argv[1], "tree") == 0 ? write_tree(argv[2], files, t)
                                                : write_flat(argv[2], files, t);
    return ok ? 0 : 1;
}
