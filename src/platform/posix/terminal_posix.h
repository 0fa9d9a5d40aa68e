#pragma once
// The controlling terminal's modes, changed only while they must be and put
// back on every way out, only in the foreground and only where nothing else
// (a pager in the same pipeline) has changed them since.

// How standard input's terminal is set.
enum class TerminalMode {
    normal,   // the user's own settings
    key_poll, // no line buffering, no echo; signals on
    key_wait, // no line buffering, no echo, Ctrl-C arrives as a key
};

// True when standard input is a terminal and this process is in its foreground.
bool stdin_terminal_usable();

// Switches standard input's terminal to the mode, on top of its settings as
// they are now; false when it cannot. The normal mode is always recorded.
bool set_terminal_mode(TerminalMode mode);

// The mode in force.
TerminalMode terminal_mode();

// Puts the settings found before the last change back, when the terminal still
// holds what the tool set and the tool is in the foreground; the mode in force
// stays recorded. Safe inside a signal handler.
void restore_terminal();

// After the process was continued: applies the mode in force again on top of
// the settings the terminal has now, in the foreground only. Safe inside a
// signal handler.
void reapply_terminal_mode();

// The terminal's suspend character (Ctrl-Z as a rule), or -1.
int terminal_suspend_char();

// True when standard output is a pipe or a socket: the terminal is then the
// pipeline's, its keys and modes not the tool's.
bool stdout_into_pipe();
