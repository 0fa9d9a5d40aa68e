#include "platform/posix/standard_descriptors_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void hold_closed_standard_descriptors() {
    // A standard descriptor the parent left closed would be the next file the
    // run opens: the batch file would take the report, a scanned file would
    // answer the question. Held by /dev/null opened for reading, a read ends
    // at once and a write fails as it would have.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

// Only a description of the same file will do: a FIFO without a reader, a
// socket or a host without /proc keep the shared one and its PIPE_BUF writes.
int open_own_output() {
    struct stat out, own;
    if (fstat(STDOUT_FILENO, &out) != 0) return -1;
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &own) != 0 || own.st_dev != out.st_dev || own.st_ino != out.st_ino ||
        own.st_rdev != out.st_rdev) {
        close(fd);
        return -1;
    }
    // In place of the shared one: no descriptor more than before, which a low
    // limit on open files would feel.
    const int own_output = dup2(fd, STDOUT_FILENO) >= 0 ? STDOUT_FILENO : -1;
    close(fd);
    return own_output;
}
