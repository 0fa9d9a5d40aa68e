#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/screen.h"

namespace {
int default_attribute = 7;
int tty_fd = -2; // -2: not opened yet; -1: no terminal to draw on

// Standard output is the controlling terminal itself: redirected, no line end
// moves the cursor below a drawn row, and the shell's next prompt lands on it.
bool stdout_is_controlling_terminal() {
    pid_t session = tcgetsid(STDOUT_FILENO);
    return session != -1 && session == getsid(0);
}

int terminal_fd() {
    if (tty_fd == -2) {
        const char* term = std::getenv("TERM");
        if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
            tty_fd = -1;
        else
            tty_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (tty_fd >= 0 && !stdout_is_controlling_terminal()) {
            close(tty_fd);
            tty_fd = -1;
        }
    }
    if (tty_fd < 0) return -1;
    // A run in the background leaves the terminal alone.
    pid_t fg = tcgetpgrp(tty_fd);
    return (fg != -1 && fg == getpgrp()) ? tty_fd : -1;
}

// PC colours come in CGA order (blue first); ANSI puts red first.
constexpr int cga_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Characters, not bytes: a UTF-8 rule glyph takes three bytes and one column.
std::string cut_to_columns(std::string_view text, std::size_t columns) {
    std::string out;
    std::size_t shown = 0;
    for (char c : text) {
        bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (!continuation) {
            if (shown == columns) break;
            ++shown;
        }
        out += c;
    }
    return out;
}
} // namespace

void screen_write(int, int column, std::string_view text, int attribute) {
    int fd = terminal_fd();
    if (fd < 0) return;
    console_flush();
    std::size_t width = 80;
    struct winsize ws;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
    std::size_t room = width > static_cast<std::size_t>(column) ? width - column : 0;
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x0F;
    // The no-color.org convention: set to any text but an empty one.
    const char* no_color = std::getenv("NO_COLOR");
    const bool coloured = no_color == nullptr || *no_color == '\0';
    std::string out = "\x1b"
                      "7\r";
    if (column > 0) out += "\x1b[" + std::to_string(column) + "C";
    if (coloured)
        out += "\x1b[" + std::to_string((fg & 8 ? 90 : 30) + cga_to_ansi[fg & 7]) + ";" +
               std::to_string((bg & 8 ? 100 : 40) + cga_to_ansi[bg & 7]) + "m";
    out += cut_to_columns(text, room);
    if (coloured) out += "\x1b[0m";
    out += "\x1b"
           "8";
    const char* p = out.data();
    std::size_t len = out.size();
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n <= 0) break;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
}

int screen_attribute(int attribute) {
    int before = default_attribute;
    if (attribute >= 0) default_attribute = attribute;
    return before;
}

// The terminal draws on the cursor's own row, whichever it is.
int cursor_row() {
    return 0;
}
