#pragma once
// The program's command tail and its arguments, split by the tool's own rules.

#include <string>
#include <string_view>
#include <vector>

// How the DOS switch character is recognised on this host.
enum class SwitchRule {
    anywhere,   // DOS and Windows: a switch may stand anywhere in the text
    whole_word, // POSIX: '/' separates directories, so a switch is a word of its own
};

// Records the host's command line. Call once, first thing.
void command_line_start(int argc, char** argv);

// The rule for switches on this host.
SwitchRule switch_rule();

// Whether the host's shell expands wildcards before the tool starts (POSIX
// shells do, cmd does not), so that a file pattern must be quoted there.
enum class ShellWildcards { expanded_by_shell, left_to_tool };

// How this host's shell treats wildcards.
ShellWildcards shell_wildcards();

// Replaces the arguments by these words, and the command tail by their join_tail.
void set_arguments(std::vector<std::string> words);

// The number of arguments, the program's name not counted.
int arg_count();

// Argument n (1 is the first), or an empty text.
std::string arg_text(int n);

// The command tail with leading blanks and tabs dropped; trailing blanks stay.
std::string command_tail();

// Splits a command tail into arguments: blanks and tabs separate, a word that
// begins with a double quote runs to the next one.
std::vector<std::string> split_tail(std::string_view tail);

// The last argument beginning with the prefix (through upper_table), its rest; empty if none.
std::string option_value_in(const std::vector<std::string>& args, std::string_view prefix);

// Rebuilds a command tail from words the host already split, quoting the empty
// ones and those that hold a blank or a tab, so that split_tail gives them back.
std::string join_tail(const std::vector<std::string>& words);
