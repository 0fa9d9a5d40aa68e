#pragma once
// The list of file specifications a run searches: the first argument's items,
// then every later argument's, then those of the lists read from standard
// input and from files, each in the order the command line gives them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "platform/command_line.h"
#include "platform/dir_search.h"
#include "platform/list_input.h"

// What gathering the list needs of the host.
struct ListSources {
    ShellWildcards shell = ShellWildcards::expanded_by_shell; // expanded: every argument counts
    SwitchRule rule = SwitchRule::whole_word;
    DirExists dir_exists;
    std::function<bool(std::string_view name)> file_exists; // an ordinary file of that very name
    std::function<ListText(std::string_view name)> read_file;
    std::function<ListText()> read_input;
};

struct SpecList {
    std::vector<std::string> specs;
    std::string text;        // the list as the run used it, for the note when nothing matched
    bool prompt = false;     // no argument names the list: the prompt gives it
    bool from_input = false; // a list was read from standard input
    std::vector<std::string> stray; // where only the first argument is the list: the others
    std::string unread;             // a list that could not be read: its name, ": " and the reason
};

// True when the argument is a batch word: in capitals it begins with "/BAT" and
// holds no other '/', or begins with "/BAT:" or "/B:" (anywhere: "/BAT" or "/B:").
bool is_batch_word(std::string_view arg, SwitchRule rule);

// The specifications of a list's text: one per line (LF or CR LF; NUL with
// `nul`), a UTF-8 byte order mark and trailing blanks and tabs dropped, blank
// lines skipped, each taken as it stands with ".OBJ" appended when it holds no '.'.
std::vector<std::string> list_lines(std::string_view text, ListEnd end);

// Gathers the list from the arguments the host switches left. Reads the lists
// that '-' (standard input) and "@FILE" name before "--", and stops at the
// first that cannot be read.
SpecList gather_specs(const HostWords& words, const ListSources& sources);
