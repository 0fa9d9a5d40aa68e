#include "platform/posix/terminal_posix.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {
struct termios saved_settings;
volatile sig_atomic_t have_saved = 0;
volatile sig_atomic_t current_mode = static_cast<int>(TerminalMode::normal);

bool apply(TerminalMode mode) {
    struct termios t = saved_settings;
    if (mode != TerminalMode::normal) {
        t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        if (mode == TerminalMode::key_wait) t.c_lflag &= static_cast<tcflag_t>(~ISIG);
        t.c_cc[VMIN] = mode == TerminalMode::key_wait ? 1 : 0;
        t.c_cc[VTIME] = 0;
    }
    // TCSANOW, not TCSAFLUSH: keys typed ahead must stay waiting.
    return tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
}
} // namespace

bool stdin_terminal_usable() {
    if (!isatty(STDIN_FILENO)) return false;
    pid_t fg = tcgetpgrp(STDIN_FILENO);
    return fg != -1 && fg == getpgrp();
}

bool set_terminal_mode(TerminalMode mode) {
    if (static_cast<int>(mode) == current_mode) return true;
    if (!stdin_terminal_usable()) return false;
    if (!have_saved) {
        if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return false;
        have_saved = 1;
    }
    if (!apply(mode)) return false;
    current_mode = static_cast<int>(mode);
    return true;
}

TerminalMode terminal_mode() {
    return static_cast<TerminalMode>(current_mode);
}

void restore_terminal() {
    if (have_saved && current_mode != static_cast<int>(TerminalMode::normal))
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

void reapply_terminal_mode() {
    if (have_saved && current_mode != static_cast<int>(TerminalMode::normal) &&
        stdin_terminal_usable())
        apply(static_cast<TerminalMode>(current_mode));
}
