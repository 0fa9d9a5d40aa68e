#pragma once
// The start of a run: host switches, banner, help screen, file specification,
// batch options.

#include <string>
#include <string_view>

#include "driver/options.h"
#include "report/batch.h"
#include "report/diagnostics.h"

// Takes the host switches out of the arguments, so that the rest of the run
// (arg_text, command_tail) sees only what is left; what they ask for.
HostWords read_host_switches();

// The one line "Kestrom " and the version the build carries, in the host's line end.
void show_version();

// True when the first argument asks for the DOS help screen ("/?", "/HELP").
bool help_in_first_argument();

// On standard error: the one hint that a shell seems to have expanded a wildcard.
void hint_expanded_wildcard();

// The six banner lines; the contact lines and the last rule are drawn on the screen.
void show_banner();

// The help screen; it (with show_host_help after it for --help) is the last output of the run.
void show_help();

// The host's own part of --help: switches, environment, exit statuses, quoting.
void show_host_help();

struct SpecChoice {
    std::string file_spec;
    bool help = false;
};

// The file specification from the first argument or, with no argument, from
// the prompt; `help` when the first argument asks for the help screen.
SpecChoice choose_file_spec();

// The batch file the command line asks for, empty for none; sets and prints nothing.
std::string asked_batch_name();

// The batch file the command tail asks for, announced when there is one.
BatchFile read_batch_options();
