#pragma once
// The command-line rules that are pure text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/dir_search.h"

// True when the first argument asks for the help screen by the DOS switches
// ("/?", "/HELP"); "--help" is a host option, found by take_host_switches.
bool help_requested(std::string_view first_arg, SwitchRule rule);

// Whether a run with --check turns a clean end with 5.01 modules reported into status 3.
enum class Check { off, on };

// Whether the report goes out as the DOS text or as JSON Lines (--json).
enum class ReportForm { text, json_lines };

// Whether an existing batch file is overwritten only after the question, or at once (/Y).
enum class Overwrite { ask, yes };

// Whether a list read from standard input or a file ends its names at line ends or at NULs.
enum class ListEnd { line, nul };

// What the host switches ask of the run as a whole.
struct RunSwitches {
    Walk walk = Walk::this_directory;
    Check check = Check::off;
    ReportForm form = ReportForm::text;
    Overwrite overwrite = Overwrite::ask;
    ReadOnlyFiles read_only = ReadOnlyFiles::passed_over;
    ListEnd list_end = ListEnd::line;
    std::vector<std::string> exclude; // directory names, a trailing separator dropped
    std::size_t max_depth = no_depth_limit;
};

// What the host options ask for instead of a run: help, version, or an error.
enum class HostAction { run, help, version, unknown_option, bad_value };

// The arguments once the host's words are taken out, and what those words asked.
struct HostWords {
    std::vector<std::string> args; // what the DOS rules see, switches and "--" taken out
    std::size_t names_from = 0;    // args from here on came after "--": names, never lists
    RunSwitches switches;
    HostAction action = HostAction::run;
    std::string unknown;  // the first unknown option, for unknown_option
    std::string problem;  // for bad_value: the line that says what is wrong
    bool changed = false; // true when a word was taken out
};

// Takes the host switches (/S, -r, --recursive, --check, /CHECK, /Y, -y, --yes,
// --read-only, --null, -0, in any case), the options --exclude, --exclude-dir
// and --max-depth with their values (the next word, or after '='), --help, -h,
// --version, -V and "--" out of the arguments. Only arguments before "--"
// count; after it every word is left as it stands. Any other word there
// beginning with "--", or with '-' and a letter, is an unknown option; it and
// a bad value win over help and version, the first of them named; between
// help and version the first given wins.
HostWords take_host_switches(const std::vector<std::string>& args);

// The file specification with ".OBJ" appended when it holds no '.' at all.
std::string with_default_extension(std::string file_spec);

struct BatchChoice {
    std::string name;
    bool enabled = false;
};

// The batch file asked for by the arguments and the command tail: the text after
// "/BAT:" in the last argument beginning with it, else after "/B:", else
// RECOMP.BAT for a bare "/BAT".
BatchChoice batch_options(const std::vector<std::string>& args, std::string_view tail,
                          SwitchRule rule);
