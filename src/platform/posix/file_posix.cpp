#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/file_host.h"
#include "platform/posix/host_paths.h"

std::int64_t host_read_at(NativeFile native, unsigned char* into, std::size_t count,
                          FileOffset at) {
    const int fd = static_cast<int>(native);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, into + got, count - got, at + static_cast<FileOffset>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return got > 0 ? static_cast<std::int64_t>(got) : -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

bool host_file_size(NativeFile native, FileOffset& size) {
    struct stat st;
    if (fstat(static_cast<int>(native), &st) != 0) return false;
    size = st.st_size;
    return true;
}

bool host_write_all(NativeFile native, const char* data, std::size_t count) {
    while (count > 0) {
        ssize_t n = write(static_cast<int>(native), data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool host_close(NativeFile native) {
    return close(static_cast<int>(native)) == 0;
}

namespace {
FileHandle open_host(const char* host) {
    // O_NONBLOCK keeps a FIFO that took a file's place from hanging the run.
    int fd = open(host, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return add_open_file(fd, st.st_size);
}
} // namespace

std::string host_error_text() {
    return std::strerror(errno);
}

FileHandle open_file(std::string_view path) {
    return open_host(host_path(path).c_str());
}

FileHandle open_found_file(std::string_view native) {
    return open_host(std::string(native).c_str());
}

bool host_ordinary_file_exists(std::string_view name) {
    std::string host = host_path(name);
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileHandle create_file(std::string_view name) {
    if (name.empty()) return -1;
    std::string host = host_path(name);
    // Opened without following a link and cut only after a look at what was
    // opened, so nothing can swap the file between the test and the cut.
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                  0666);
    if (fd < 0) return -1;
    struct stat st;
    // DOS refuses to cut read-only and system files; root is no exception.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return add_open_file(fd, 0);
}
