// The scan with name recovery over arbitrary file bytes, held against a plain
// whole-buffer statement of the same rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "inspect/scan.h"
#include "platform/file.h"

namespace {
struct Model {
    std::vector<std::string> lines;
    std::int64_t count_501 = 0, count_52 = 0;
};

// Every occurrence of "CLIPPER" from where the last one's version field ends;
// for 501 or 520 the nearest 0x80 back to one byte before the previous
// occurrence whose name (at most 10 bytes, up to a zero) is printable and ends
// by the end of the version field; for three other digits, the digits.
Model model(const unsigned char* d, std::size_t size) {
    Model m;
    std::size_t pos = 0, prev = 0;
    while (true) {
        std::size_t hit = std::string::npos;
        for (std::size_t i = pos; i + 7 <= size; ++i)
            if (std::memcmp(d + i, "CLIPPER", 7) == 0) {
                hit = i;
                break;
            }
        if (hit == std::string::npos) break;
        std::size_t position = std::min(hit + 10, size);
        int kind = 0;
        if (hit + 10 <= size)
            kind = std::memcmp(d + hit + 7, "501", 3) == 0   ? 1
                   : std::memcmp(d + hit + 7, "520", 3) == 0 ? 2
                                                             : 0;
        auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
        if (kind == 0 && hit + 10 <= size && digit(d[hit + 7]) && digit(d[hit + 8]) &&
            digit(d[hit + 9]))
            m.lines.push_back("other " +
                              std::string(reinterpret_cast<const char*>(d + hit + 7), 3));
        if (kind != 0) {
            std::size_t lower = prev > 0 ? prev - 1 : 0;
            for (std::size_t i = position; i-- > lower;) {
                if (d[i] != 0x80 || i + 3 >= position) continue;
                std::size_t len = std::min<std::size_t>(d[i + 3], 10);
                if (len == 0 || i + 4 + len > position || d[i + 4] == 0) continue;
                std::string name;
                bool ok = true;
                for (std::size_t k = 0; k < len && d[i + 4 + k] != 0; ++k) {
                    unsigned char c = d[i + 4 + k];
                    ok = ok && c >= 32 && c <= 126;
                    name += static_cast<char>(c);
                }
                if (!ok) continue;
                m.lines.push_back((kind == 1 ? "5.01 " : "5.2 ") + name);
                (kind == 1 ? m.count_501 : m.count_52)++;
                break;
            }
        }
        prev = hit;
        pos = position;
    }
    return m;
}

struct Found {
    std::vector<std::string> lines;
    std::int64_t count_501 = 0, count_52 = 0;
};

bool take(void* context, const ScanEvent& e) {
    Found& f = *static_cast<Found*>(context);
    // A scan of a whole readable file meets no failure.
    if (e.kind != ScanEventKind::module && e.kind != ScanEventKind::poll &&
        e.kind != ScanEventKind::other_version)
        std::abort();
    if (e.kind == ScanEventKind::other_version)
        f.lines.push_back("other " + std::string(e.module_name()));
    if (e.kind == ScanEventKind::module) {
        bool old = e.version == VersionKind::clipper_501;
        f.lines.push_back((old ? "5.01 " : "5.2 ") + std::string(e.module_name()));
        ++(old ? f.count_501 : f.count_52);
    }
    return true;
}

std::string scratch_path() {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/kestrom-fuzz-" + std::to_string(getpid()) + ".OBJ";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratch_path();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
    InputFile file;
    if (!open_read_file(path, file)) std::abort();
    Found got;
    ScanEnd end = scan_file(file, ModuleFile::yes, ScanSink{take, &got});
    close_read_file(file);
    Model want = model(data, size);
    if (got.lines != want.lines || got.count_501 != want.count_501 ||
        got.count_52 != want.count_52 || end != ScanEnd::finished) {
        std::fprintf(stderr, "scan and model differ: %zu lines against %zu\n", got.lines.size(),
                     want.lines.size());
        std::abort();
    }
    return 0;
}
