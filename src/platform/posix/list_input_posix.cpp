/*
 * Reads a list whole into memory through one loop, from a named file or standard input, and tells
 * a terminal on standard input from other sources.
 */
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/list_input.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/terminal_posix.h"

namespace {
ListText read_all(int fd) {
    ListText list;
    char block[65536];
    while (true) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Text read before the error stays in the list; `read` is set only at end of input.
            list.reason = std::generic_category().message(errno);
            return list;
        }
        if (n == 0) break;
        // A pipe may return less than a full block, so only a count of 0 ends the loop.
        list.text.append(block, static_cast<std::size_t>(n));
    }
    list.read = true;
    return list;
}
} // namespace

ListText read_list_file(std::string_view name) {
    // A FIFO is read as a file is: kestrom @<(git ls-files) names one.
    const int fd = open(host_path(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        ListText list;
        list.reason = std::generic_category().message(errno);
        return list;
    }
    ListText list = read_all(fd);
    // The reason is already text here, so close may change errno.
    close(fd);
    return list;
}

ListText read_list_input() {
    return read_all(STDIN_FILENO);
}

ListInput list_input_kind() {
    // A descriptor isatty fails on counts as bytes too.
    if (isatty(STDIN_FILENO) != 1) return ListInput::bytes;
    return stdout_into_pipe() ? ListInput::pipeline_terminal : ListInput::terminal;
}
