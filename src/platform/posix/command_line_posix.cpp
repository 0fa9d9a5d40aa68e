/*
 * Joins the arguments into one command tail and stores it; the switch and wildcard rules are fixed
 * answers.
 */
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/command_line_host.h"

SwitchRule switch_rule() {
    return SwitchRule::whole_word;
}

ShellWildcards shell_wildcards() {
    return ShellWildcards::expanded_by_shell;
}

void command_line_start(int argc, char** argv) {
    std::vector<std::string> words;
    // Starts at 1 because argv[0] is the program's name, not an argument.
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    set_command_tail(join_tail(words));
}
