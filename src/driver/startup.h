#pragma once
// The start of a run: host switches, banner, help screen, file specification,
// batch options.

#include <string>
#include <string_view>

#include "driver/options.h"
#include "driver/spec_list.h"
#include "report/batch.h"
#include "report/diagnostics.h"

// Takes the host switches out of the arguments, so that the rest of the run
// (arg_text, command_tail) sees only what is left; what they ask for.
HostWords read_host_switches();

// The two lines for an unknown option or a bad value, on standard error.
void tell_bad_option(const HostWords& words);

// The one line "Kestrom " and the version the build carries, in the host's line end.
void show_version();

// True when the first argument asks for the DOS help screen ("/?", "/HELP").
bool help_in_first_argument();

// The six banner lines; the contact lines and the last rule are drawn on the screen.
void show_banner();

// The help screen; it (with show_host_help after it for --help) is the last output of the run.
void show_help();

// The host's own part of --help: switches, environment, exit statuses, quoting.
void show_host_help();

// The list the arguments give, the lists they name read; false, once told on
// standard error, when a list could not be read. Tells each argument left out
// of the list.
bool gather_run_list(const HostWords& words, SpecList& list);

// Whether the prompt for file names is shown, or taken as answered with an empty line.
enum class Prompt { asked, answered_empty };

// When no argument gave the list: the list from the prompt.
void ask_for_list(SpecList& list, Prompt prompt);

// Whether an existing batch file is overwritten at once, kept, or asked about.
OverwriteRule overwrite_rule(const RunSwitches& switches, const SpecList& list);

// The batch file the command line asks for, empty for none; sets and prints nothing.
std::string asked_batch_name();

// The batch file the command tail asks for, announced when there is one.
BatchFile read_batch_options(OverwriteRule overwrite);
