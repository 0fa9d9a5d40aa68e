#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/file_host.h"
#include "platform/keyboard.h"
#include "platform/posix/terminal_posix.h"

namespace {
// The prompt's line cannot come from the terminal of a pipeline: the empty
// line, as at the end of input, stands for it.
constexpr const char* file_names_not_asked =
    "kestrom: the file names were not asked: standard output is a pipe, so *.OBJ is used; "
    "name them on the command line, as in kestrom '*.OBJ' | less";
// Code for an escape sequence that answers nothing.
constexpr int key_other = 0x100;
// How long the rest of an escape sequence may take to arrive after its Esc.
constexpr int sequence_wait_ms = 40;

// Bytes read from standard input and not yet used.
unsigned char in_buffer[512];
std::size_t in_start = 0;
std::size_t in_end = 0;

// One byte of standard input, waiting up to timeout_ms (-1: as long as it takes).
// -1 at the end of input, on an error, or when nothing came in time.
int next_byte(int timeout_ms) {
    if (in_start < in_end) return in_buffer[in_start++];
    if (timeout_ms >= 0) {
        struct pollfd p {
            STDIN_FILENO, POLLIN, 0
        };
        int r;
        do {
            r = poll(&p, 1, timeout_ms);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) return -1;
    }
    ssize_t n;
    do {
        n = read(STDIN_FILENO, in_buffer, sizeof in_buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    in_start = 0;
    in_end = static_cast<std::size_t>(n);
    return in_buffer[in_start++];
}

// True when standard output is the terminal that standard input reads.
bool stdout_is_the_terminal() {
    struct stat in, out;
    return isatty(STDOUT_FILENO) == 1 && fstat(STDIN_FILENO, &in) == 0 &&
           fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev;
}

// One key from the terminal, its first byte already read: a lone Esc is 27,
// Page Down (ESC [ 6 ~) is 3, any other sequence is read whole as one key.
int terminal_key(int first) {
    if (first != 27) return first;
    int c = next_byte(sequence_wait_ms);
    if (c < 0) return key_escape;
    if (c != '[' && c != 'O') return key_other;
    std::string seq(1, static_cast<char>(c));
    for (int i = 0; i < 16; ++i) {
        int b = next_byte(sequence_wait_ms);
        if (b < 0) break;
        seq += static_cast<char>(b);
        if (b >= 0x40 && b <= 0x7E && !(i == 0 && b == '[')) break;
    }
    return seq == "[6~" ? key_page_down : key_other;
}

// In key mode a read of the terminal ends or fails only once it has hung up:
// that is the hang-up's SIGHUP, not an answer, whether the signal itself has
// come yet or not. Where SIGHUP is ignored (nohup) the run ends all the same,
// after the same clean-up, and says why.
[[noreturn]] void end_as_hung_up() {
    raise(SIGHUP);
    // With the console's signals blocked, as any other end: one that came
    // between the test of the batch file's way back and its clear would write
    // it twice.
    with_console_signals_blocked(
        [](void*) {
            host_write_ending();
            console_finish(1);
            print_error_line("kestrom: the terminal is gone");
            _exit(1);
        },
        nullptr);
    _exit(1);
}
} // namespace

std::string prompt_input(std::string_view prompt, std::size_t max_chars) {
    print_texts({prompt});
    console_flush();
    const bool from_terminal = isatty(STDIN_FILENO) == 1;
    // Into a pipe the terminal is the pipeline's: a pager would see neither
    // the prompt nor its own keys.
    if (from_terminal && stdout_into_pipe()) {
        print_line("");
        print_error_line(file_names_not_asked);
        return {};
    }
    bool terminal = stdin_terminal_usable();
    if (terminal) set_terminal_mode(TerminalMode::normal);
    show_where_keys_come_from(prompt);
    std::string line;
    bool enter = false;
    // In the background the terminal counts as absent: no line is read.
    if (terminal || !from_terminal) {
        int b = next_byte(-1);
        for (; b >= 0 && b != '\n'; b = next_byte(-1))
            line += static_cast<char>(b);
        enter = b == '\n';
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    if (line.size() > max_chars) line.resize(max_chars);
    // The terminal's echo of Enter ends the line where the terminal shows it;
    // a report that goes elsewhere, and a line ended without Enter, end it here.
    if (!terminal || !enter || !stdout_is_the_terminal()) print_line("");
    return line;
}

int poll_key() {
    // Standard input does not turn into a terminal during a run.
    static const bool polled = isatty(STDIN_FILENO) == 1 && !stdout_into_pipe();
    if (!polled || !stdin_terminal_usable() || !set_terminal_mode(TerminalMode::key_poll)) return 0;
    int b = next_byte(0);
    if (b < 0) return 0;
    return terminal_key(b);
}

int wait_key() {
    console_flush();
    if (!isatty(STDIN_FILENO)) {
        int b = next_byte(-1);
        return b < 0 ? key_escape : b;
    }
    if (stdout_into_pipe()) return key_not_asked;
    if (!stdin_terminal_usable()) return key_escape;
    TerminalMode before = terminal_mode();
    if (!set_terminal_mode(TerminalMode::key_wait)) return key_escape;
    int key = 0;
    while (true) {
        int b = next_byte(-1);
        // Without ISIG, Ctrl-Z arrives as a byte: it still stops the tool, and
        // the question waits on after fg.
        if (b >= 0 && b == terminal_suspend_char()) {
            raise(SIGTSTP);
            continue;
        }
        if (b < 0) end_as_hung_up();
        key = terminal_key(b);
        break;
    }
    set_terminal_mode(before);
    return key;
}

void show_where_keys_come_from(std::string_view text) {
    if (stdout_into_pipe() || !stdin_terminal_usable()) return;
    // Standard output reaches that terminal itself: nothing to add.
    if (stdout_is_the_terminal()) return;
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    host_write_all(fd, text.data(), text.size());
    close(fd);
}
