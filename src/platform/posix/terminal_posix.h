#pragma once
// The controlling terminal's modes, changed only while they must be and
// restored on every way out.

// How standard input's terminal is set.
enum class TerminalMode {
    normal,   // the user's own settings
    key_poll, // no line buffering, no echo, reads never wait; signals on
    key_wait, // no line buffering, no echo, Ctrl-C arrives as a key
};

// True when standard input is a terminal and this process is in its foreground.
bool stdin_terminal_usable();

// Switches standard input's terminal to the mode; false when it cannot.
bool set_terminal_mode(TerminalMode mode);

// The mode in force.
TerminalMode terminal_mode();

// Puts the user's settings back; safe inside a signal handler.
void restore_terminal();

// Applies the mode in force again (after the process was continued).
void reapply_terminal_mode();
