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

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "--" and anything after it, or '-' and a letter: the shape of a host option.
bool option_shaped(std::string_view word) {
    return word.substr(0, 2) == "--" ||
           (word.size() >= 2 && word[0] == '-' && is_ascii_letter(word[1]));
}
} // namespace

namespace {
// The options that take a value, as the next word or after '='.
enum class Valued { none, exclude, max_depth };

Valued valued_option(std::string_view upper, std::string_view& inline_value, bool& has_inline) {
    struct Name {
        std::string_view name;
        Valued what;
    };
    static constexpr Name names[] = {{"--EXCLUDE", Valued::exclude},
                                     {"--EXCLUDE-DIR", Valued::exclude},
                                     {"--MAX-DEPTH", Valued::max_depth}};
    const std::size_t eq = upper.find('=');
    const std::string_view name = upper.substr(0, eq);
    for (const Name& n : names)
        if (name == n.name) {
            has_inline = eq != std::string_view::npos;
            inline_value = has_inline ? upper.substr(eq + 1) : std::string_view();
            return n.what;
        }
    return Valued::none;
}

// A directory name to leave out: one name, its trailing separator dropped.
bool exclude_name(std::string value, RunSwitches& switches) {
    if (!value.empty() && (value.back() == '/' || value.back() == '\\')) value.pop_back();
    if (value.empty() || value.find_first_of("/\\") != std::string::npos) return false;
    switches.exclude.push_back(std::move(value));
    return true;
}

// Digits only; a depth past what any host can hold means no limit.
bool max_depth(std::string_view value, RunSwitches& switches) {
    if (value.empty()) return false;
    std::size_t depth = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::size_t>(c - '0');
        depth = depth > (no_depth_limit - digit) / 10 ? no_depth_limit : depth * 10 + digit;
    }
    switches.max_depth = depth;
    return true;
}

// Takes the value of an option that needs one; false with the problem's line
// when the value is bad.
bool take_value(Valued what, std::string value, RunSwitches& switches, std::string& problem) {
    if (what == Valued::exclude) {
        if (exclude_name(value, switches)) return true;
        problem = "kestrom: --exclude takes a directory name: " + value;
        return false;
    }
    if (max_depth(value, switches)) return true;
    problem = "kestrom: --max-depth needs a number: " + value;
    return false;
}

// A host switch that stands alone, set in `switches`; false for any other word.
bool take_switch(std::string_view upper, RunSwitches& switches) {
    if (upper == "/S" || upper == "-R" || upper == "--RECURSIVE")
        switches.walk = Walk::below_too;
    else if (upper == "--CHECK" || upper == "/CHECK")
        switches.check = Check::on;
    else if (upper == "/Y" || upper == "-Y" || upper == "--YES")
        switches.overwrite = Overwrite::yes;
    else if (upper == "--READ-ONLY")
        switches.read_only = ReadOnlyFiles::examined;
    else if (upper == "--NULL" || upper == "-0")
        switches.list_end = ListEnd::nul;
    else if (upper == "--JSON")
        switches.form = ReportForm::json_lines;
    else
        return false;
    return true;
}
} // namespace

HostWords take_host_switches(const std::vector<std::string>& args) {
    HostWords words;
    HostAction asked = HostAction::run;
    bool switches_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (switches_end) {
            words.args.push_back(arg);
            continue;
        }
        // Whole words in any case: upper_copy would also fold code page 437
        // letters, which no switch holds.
        const std::string upper = ascii_upper_copy(arg);
        std::string_view inline_value;
        bool has_inline = false;
        const Valued valued = valued_option(upper, inline_value, has_inline);
        if (arg == "--") {
            switches_end = true;
            words.names_from = words.args.size();
        } else if (valued != Valued::none) {
            std::string value;
            if (has_inline)
                value = arg.substr(arg.size() - inline_value.size());
            else if (i + 1 < args.size())
                value = args[++i];
            std::string problem;
            if (!take_value(valued, value, words.switches, problem) && words.unknown.empty() &&
                asked != HostAction::bad_value) {
                asked = HostAction::bad_value;
                words.problem = problem;
            }
        } else if (take_switch(upper, words.switches)) {
            // Set by take_switch.
        } else if (arg == "--help" || arg == "-h") {
            if (asked == HostAction::run) asked = HostAction::help;
        } else if (arg == "--version" || arg == "-V") {
            if (asked == HostAction::run) asked = HostAction::version;
        } else if (option_shaped(arg)) {
            if (words.unknown.empty() && asked != HostAction::bad_value) words.unknown = arg;
        } else {
            words.args.push_back(arg);
            continue;
        }
        words.changed = true;
    }
    if (!switches_end) words.names_from = words.args.size();
    words.action = !words.unknown.empty() ? HostAction::unknown_option : asked;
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
