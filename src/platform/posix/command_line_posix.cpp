#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/command_line.h"
#include "platform/command_line_host.h"

SwitchRule switch_rule() {
    return SwitchRule::whole_word;
}

void command_line_start(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    set_command_tail(join_tail(words));

    // A shell expands an unquoted wildcard into many words; only the first is the
    // file list, so tell the user once, on standard error.
    if (words.size() < 2 || words[0].find_first_of("*?") != std::string::npos) return;
    for (std::size_t i = 1; i < words.size(); ++i) {
        struct stat st;
        if (!words[i].empty() && stat(words[i].c_str(), &st) == 0) {
            static const char hint[] =
                "kestrom: only the first file specification is used; the shell expanded a "
                "wildcard: quote it, as in kestrom '*.OBJ' /BAT\n";
            ssize_t ignored = write(2, hint, sizeof hint - 1);
            (void)ignored;
            return;
        }
    }
}
