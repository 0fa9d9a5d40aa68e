// Writes the benchmark corpora: realistic libraries and objects, many small
// objects, a dense worst case with a marker every 64 bytes, and four large
// libraries that are mostly holes.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "omf_writer.h"

namespace {
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// A module of 2 to 20 KiB; about one in twenty holds its header 4.4 to 8.3 KiB
// before the marker, as the largest real objects do.
omf::Module realistic_module(Random& rnd, int n) {
    omf::Module m;
    m.header_name = "MOD" + std::to_string(n % 100000) + (rnd.next() % 2 ? ".PRG" : "");
    m.version = rnd.next() % 3 == 0 ? 501 : 520;
    bool large = rnd.next() % 20 == 0;
    m.extern_count =
        large ? 400 + static_cast<int>(rnd.next() % 350) : 20 + static_cast<int>(rnd.next() % 60);
    m.publics = {"P" + std::to_string(n)};
    m.default_library_comments = rnd.next() % 10 < 4;
    m.code_bytes = 1500 + rnd.next() % 17000;
    m.stray_80_before_marker = static_cast<int>(rnd.next() % 8);
    m.seed = static_cast<std::uint32_t>(n + 1);
    return m;
}

// A module at the start, a hole, a module at the very end: gigabytes to read
// that take no disk.
bool write_sparse(const std::string& path, const omf::Bytes& head, long long size,
                  const omf::Bytes& tail) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const long long tail_at = size - static_cast<long long>(tail.size());
    bool ok = fd >= 0 &&
              ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
              ftruncate(fd, static_cast<off_t>(size)) == 0 &&
              pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tail_at)) ==
                  static_cast<ssize_t>(tail.size());
    if (fd >= 0) close(fd);
    if (!ok) std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
    return ok;
}

bool write(const std::string& path, const omf::Bytes& b) {
    if (omf::write_file(path, b)) return true;
    std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
    return false;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus realistic|small|dense|big DIR\n");
        return 2;
    }
    std::string kind = argv[1], dir = argv[2];
    Random rnd{12345};
    int n = 0;
    if (kind == "realistic") {
        // About 1 GiB of libraries, as a project's library directory holds
        // them, and 2,000 objects.
        for (int lib = 0; lib < 230; ++lib) {
            std::vector<omf::Module> mods;
            int count = 200 + static_cast<int>(rnd.next() % 250);
            for (int i = 0; i < count; ++i)
                mods.push_back(realistic_module(rnd, n++));
            if (!write(dir + "/LIB" + std::to_string(lib) + ".LIB", omf::library(mods))) return 1;
        }
        for (int obj = 0; obj < 2000; ++obj)
            if (!write(dir + "/O" + std::to_string(obj) + ".OBJ",
                       omf::module(realistic_module(rnd, n++))))
                return 1;
    } else if (kind == "small") {
        for (int obj = 0; obj < 20000; ++obj) {
            omf::Module m;
            m.header_name = "S" + std::to_string(obj);
            m.version = obj % 2 ? 520 : 501;
            m.extern_count = 25;
            m.publics = {m.header_name};
            m.code_bytes = 4000;
            m.seed = static_cast<std::uint32_t>(obj + 1);
            if (!write(dir + "/S" + std::to_string(obj) + ".OBJ", omf::module(m))) return 1;
        }
    } else if (kind == "dense") {
        // 64-byte units: a tiny header, data with stray 0x80 bytes, a marker.
        omf::Bytes b;
        for (int unit = 0; unit < (1 << 20); ++unit) {
            omf::Bytes u = {0x80, 0x05, 0x00, 0x03, 'D', 'N', 'S', 0x00};
            while (u.size() < 54) {
                unsigned r = rnd.next();
                u.push_back(r % 7 == 0 ? 0x80 : static_cast<unsigned char>(r & 0x1F));
            }
            const char* marker = unit % 2 ? "CLIPPER520" : "CLIPPER501";
            u.insert(u.end(), marker, marker + 10);
            b.insert(b.end(), u.begin(), u.end());
        }
        if (!write(dir + "/DENSE.LIB", b)) return 1;
    } else if (kind == "big") {
        for (int lib = 0; lib < 4; ++lib) {
            omf::Bytes head = omf::module(realistic_module(rnd, n++));
            omf::Bytes tail = omf::module(realistic_module(rnd, n++));
            if (!write_sparse(dir + "/BIG" + std::to_string(lib) + ".LIB", head, 2LL << 30, tail))
                return 1;
        }
    } else {
        std::fprintf(stderr, "make_corpus: unknown corpus %s\n", kind.c_str());
        return 2;
    }
    return 0;
}
