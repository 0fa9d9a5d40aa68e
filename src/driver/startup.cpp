#include "driver/startup.h"

#include "driver/options.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "report/batch.h"
#include "report/diagnostics.h"

namespace {
constexpr int contact_attribute = 15;

void draw_line(std::string_view text, int attribute) {
    screen_write(cursor_row(), 0, text, attribute);
    print_line("");
}
} // namespace

namespace {
std::vector<std::string> all_args() {
    std::vector<std::string> args;
    for (int i = 1; i <= arg_count(); ++i)
        args.push_back(arg_text(i));
    return args;
}
} // namespace

HostWords read_host_switches() {
    HostWords words = take_host_switches(all_args());
    if (words.changed) set_arguments(words.args);
    return words;
}

void show_version() {
    // Read by scripts, not by DOS: $(kestrom --version) must hold no CR.
    print_host_line("Kestrom " KESTROM_VERSION);
}

bool help_in_first_argument() {
    return arg_count() >= 1 && help_requested(arg_text(1), switch_rule());
}

void hint_expanded_wildcard() {
    if (looks_shell_expanded(all_args()))
        print_error_line("kestrom: only the first file specification is used; the shell expanded "
                         "a wildcard: quote it, as in kestrom '*.OBJ' /BAT");
}

void show_banner() {
    print_line(rule_text(79));
    print_line("  Kestrom - Checks OBJs and LIBs to discover Clipper versions (5.01 or 5.2)");
    print_line("  Copyright (c) 1993, 2026 Ardmoor");
    int saved_attribute = screen_attribute(-2);
    draw_line("  Ardmoor Software - tools for Clipper programmers", contact_attribute);
    draw_line("  Questions and reports: the Kestrom issue tracker", contact_attribute);
    draw_line(rule_text(79), saved_attribute);
}

void show_help() {
    print_line("Kestrom works by finding all the CLIPPER501 and CLIPPER520 symbols");
    print_line("and optionally creates a recompilation batch file.");
    print_line("");
    print_line("Usage:");
    print_line("   KESTROM [<filespec>] [/BAT[:filename]]");
    print_line("");
    print_line("For example:");
    print_line("   KESTROM *.LIB      - checks all LIBs for 5.01 or 5.2 symbols");
    print_line("or KESTROM *.OBJ /BAT - also creates a RECOMP.BAT recompilation batch file.");
    print_line("or KESTROM *.OBJ /BAT:mycomp.bat    - names the batch file 'mycomp.bat'");
    print_line("");
    print_line("Ardmoor also makes tools that keep old Clipper code building on new machines.");
    print_line("Ask for the catalogue through the Kestrom issue tracker.");
    print_line("Kestrom may be copied and handed on freely.");
    print_line(rule_text(78));
    print_line("");
    print_line("");
}

void show_host_help() {
    const bool posix_shell = shell_wildcards() == ShellWildcards::expanded_by_shell;
    print_line("On this host:");
    if (posix_shell) {
        print_line("   kestrom /S '*.OBJ;*.LIB' /BAT  - a whole project, every directory below");
        print_line("   Quote wildcards, as above: a POSIX shell would expand them itself.");
    } else {
        print_line("   KESTROM /S *.OBJ;*.LIB /BAT  - a whole project, every directory below");
        print_line("   cmd needs no quotes; in PowerShell quote a list: '*.OBJ;*.LIB'.");
    }
    print_line("   RECOMP.BAT is meant to be run from the directory Kestrom ran in.");
    print_line("");
    print_line("   /S, -r, --recursive  - each file pattern searches the directories below too");
    print_line("   --check, /CHECK      - exit status 3 when a 5.01 module was reported");
    print_line("   --                   - ends the switches: what follows is taken as typed");
    print_line("   --version, -V        - prints the version and nothing else");
    print_line("   --help, -h           - this screen");
    print_line("");
    print_line("   KESTROM_THREADS=n    - scans with n threads (1: one file at a time)");
    print_line("   NO_COLOR=1           - draws the banner's lines without colours");
    print_line("");
    print_line("Exit status: 0 a normal end; 1 a file not opened, a batch file not created");
    print_line("or written, a read or a write that failed, a name left out of the batch file,");
    print_line("an unknown option; 2 aborted at the overwrite question; 3 with --check, a");
    print_line("normal end that reported 5.01 modules.");
}

SpecChoice choose_file_spec() {
    SpecChoice choice;
    if (arg_count() == 0) {
        // Whatever is typed is the file specification: the prompt knows no switches.
        std::string line = prompt_input("    File Names (wildcards ok): ", 40);
        choice.file_spec = upper_copy(line);
        if (is_blank(choice.file_spec) == 1) choice.file_spec = "*.OBJ";
    } else {
        choice.file_spec = arg_text(1);
        if (help_requested(choice.file_spec, switch_rule())) {
            choice.help = true;
            return choice;
        }
    }
    choice.file_spec = with_default_extension(choice.file_spec);
    return choice;
}

std::string asked_batch_name() {
    BatchChoice choice = batch_options(all_args(), command_tail(), switch_rule());
    return choice.enabled ? choice.name : std::string();
}

BatchFile read_batch_options() {
    BatchFile batch = batch_file_named(asked_batch_name());
    if (batch_wanted(batch)) {
        print_texts({"Creating recompilation batch file: ", batch.name});
        print_line("");
    }
    return batch;
}
