/*
 * Joins the arguments after the program's own name into the command tail, and judges from existing
 * files whether the shell has already expanded a wildcard.
 */
#include <string>
#include <sys/stat.h>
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
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    set_command_tail(join_tail(words));
}

bool looks_shell_expanded(const std::vector<std::string>& words) {
    // A shell expands an unquoted wildcard into many words, which name files.
    if (words.size() < 2 || words[0].find_first_of("*?") != std::string::npos) return false;
    // One later word that exists is enough; stat follows links, so a dangling one does not count.
    for (std::size_t i = 1; i < words.size(); ++i) {
        struct stat st;
        if (!words[i].empty() && stat(words[i].c_str(), &st) == 0) return true;
    }
    return false;
}
