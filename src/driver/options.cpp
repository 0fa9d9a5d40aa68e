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
    if (first_arg == "--help" || first_arg == "-h") return true;
    std::string upper = upper_copy(first_arg);
    if (rule == SwitchRule::whole_word)
        return switch_word(upper, "/?") || switch_word(upper, "/HELP");
    return find_text("/?", first_arg) >= 0 || find_text("/HELP", upper) >= 0;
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
