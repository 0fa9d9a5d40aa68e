#pragma once
// The keyboard: the prompt line and single keys.

#include <cstddef>
#include <string>
#include <string_view>

// Key codes that callers compare against.
inline constexpr int key_ctrl_c = 3;
inline constexpr int key_page_down = 3;
inline constexpr int key_escape = 27;
// wait_key's answer when the key would have to come from a terminal that a
// pipeline (a pager) holds: no question can be asked there.
inline constexpr int key_not_asked = -1;

// Prints the prompt with no line end and reads one line of at most max_chars
// characters; Enter is not stored. End of input gives an empty line, and so
// does a terminal that belongs to a pipeline (standard output a pipe).
std::string prompt_input(std::string_view prompt, std::size_t max_chars);

// The code of a waiting key, taken from the keyboard, or 0; never waits and never
// reads from an input that is not a terminal.
int poll_key();

// Waits for one key without echo and gives its code. When standard input is not
// a terminal one byte is read from it, and its end gives 27 (Esc). When it is a
// terminal and standard output a pipe, key_not_asked at once.
int wait_key();

// Writes the text to the terminal that wait_key reads when standard output does
// not reach it (a report redirected to a file), so that no question waits for
// its key unseen; nothing otherwise.
void show_where_keys_come_from(std::string_view text);
