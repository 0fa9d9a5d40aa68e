#include "driver/options.h"

#include <algorithm>

#include "platform/text.h"

namespace {
// On POSIX a switch is a word of its own: it begins with the switch and holds no
// other '/', so a directory such as /srv/batch is never taken for one.
bool switch_word(std::string_view upper, std::string_view sw) {
    return upper.substr(0, sw.size()) == sw && std::count(upper.begin(), upper.end(), '/') == 1;
}
} // namespace

bool help_requested(std::string_view first_arg, SwitchRule rule) {
    std::string upper = upper_copy(first_arg);
    if (rule == SwitchRule::whole_word)
        return switch_word(upper, "/?") || switch_word(upper, "/HELP");
    return find_text("/?", first_arg) >= 0 || find_text("/HELP", upper) >= 0;
}

namespace {
// The host switches are whole words in any case: upper_copy would also fold
// code page 437 letters, which no switch holds.
std::string ascii_upper_copy(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = ascii_upper(c);
    return upper;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "--" and anything after it, or '-' and a letter: the shape of a host option.
bool option_shaped(std::string_view word) {
    return word.substr(0, 2) == "--" ||
           (word.size() >= 2 && word[0] == '-' && is_ascii_letter(word[1]));
}
} // namespace

HostWords take_host_switches(const std::vector<std::string>& args) {
    HostWords words;
    HostAction asked = HostAction::run;
    bool switches_end = false;
    for (const std::string& arg : args) {
        if (switches_end) {
            words.args.push_back(arg);
            continue;
        }
        const std::string upper = ascii_upper_copy(arg);
        if (arg == "--") {
            switches_end = true;
        } else if (upper == "/S" || upper == "-R" || upper == "--RECURSIVE") {
            words.switches.walk = Walk::below_too;
        } else if (upper == "--CHECK" || upper == "/CHECK") {
            words.switches.check = Check::on;
        } else if (upper == "--JSON") {
            words.switches.form = ReportForm::json_lines;
        } else if (arg == "--help" || arg == "-h") {
            if (asked == HostAction::run) asked = HostAction::help;
        } else if (arg == "--version" || arg == "-V") {
            if (asked == HostAction::run) asked = HostAction::version;
        } else if (option_shaped(arg)) {
            if (words.unknown.empty()) words.unknown = arg;
        } else {
            words.args.push_back(arg);
            continue;
        }
        words.changed = true;
    }
    words.action = words.unknown.empty() ? asked : HostAction::unknown_option;
    return words;
}

std::string with_default_extension(std::string file_spec) {
    if (has_any_of(".", file_spec) == 0) file_spec += ".OBJ";
    return file_spec;
}

BatchChoice batch_options(const std::vector<std::string>& args, std::string_view tail,
                          SwitchRule rule) {
    BatchChoice choice;
    choice.name = option_value_in(args, "/BAT:");
    if (is_blank(choice.name) == 1) choice.name = option_value_in(args, "/B:");
    choice.enabled = is_blank(choice.name) == 0;
    if (!choice.enabled) {
        bool bare = false;
        if (rule == SwitchRule::anywhere)
            bare = find_text("/BAT", upper_copy(tail)) >= 0;
        else
            for (const std::string& arg : args)
                bare = bare || switch_word(upper_copy(arg), "/BAT");
        if (bare) {
            choice.name = "RECOMP.BAT";
            choice.enabled = true;
        }
    }
    return choice;
}
