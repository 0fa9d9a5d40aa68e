/*
 * Turns the command line into what a run needs (host switches, file specifications, batch file)
 * and prints the banner and help texts. read_host_switches has to run before the functions that
 * look at arguments or the command tail, because it replaces the arguments with what remains once
 * the host switches are out. gather_run_list then fills a SpecList, and ask_for_list completes it
 * when its prompt flag is set. The result of overwrite_rule is handed on to read_batch_options,
 * which puts it into the batch file's record.
 */
#include "driver/startup.h"

#include "driver/options.h"
#include "driver/run_status.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/keyboard.h"
#include "platform/list_input.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "report/batch.h"
#include "report/diagnostics.h"

namespace {
constexpr int contact_attribute = 15;

// Writes at column 0 of the cursor's row with its own attribute; the empty print_line then ends
// that row, so that the next call does not draw over it.
void draw_line(std::string_view text, int attribute) {
    screen_write(cursor_row(), 0, text, attribute);
    print_line("");
}
} // namespace

namespace {
// Arguments are numbered from 1, so the loop includes arg_count() itself; with no arguments the
// result is empty.
std::vector<std::string> all_args() {
    std::vector<std::string> args;
    for (int i = 1; i <= arg_count(); ++i)
        args.push_back(arg_text(i));
    return args;
}
} // namespace

// The arguments are replaced only when words.changed is set; otherwise they stay as they were. A
// later call sees the reduced arguments, so the returned HostWords has to be kept for the rest of
// the run.
HostWords read_host_switches() {
    HostWords words = take_host_switches(all_args());
    if (words.changed) set_arguments(words.args);
    return words;
}

// KESTROM_VERSION has to be a string literal: the compiler joins it to the text before it.
void show_version() {
    // Read by scripts, not by DOS: $(kestrom --version) must hold no CR.
    print_host_line("Kestrom " KESTROM_VERSION);
}

// The count is tested first, so that argument 1 is not asked for when there is none. Help asked
// for in a later argument does not count here.
bool help_in_first_argument() {
    return arg_count() >= 1 && help_requested(arg_text(1), switch_rule());
}

// Every action but unknown_option is told as a bad value, so call this only when words holds one
// of the two errors.
void tell_bad_option(const HostWords& words) {
    if (words.action == HostAction::unknown_option)
        tell_unknown_option(words.unknown);
    else
        tell_bad_value(words.problem);
}

namespace {
// Called back by gather_specs when the list is to come from standard input. A refusal returns
// before anything is read, with an empty list and the reason in the third field.
ListText read_input_list() {
    const ListInput input = list_input_kind();
    // The pager has the terminal in its own mode: Ctrl-D is no end there, and
    // its keys would be split between the two.
    if (input == ListInput::pipeline_terminal)
        return {false, {}, "it is the pipeline's terminal; give the names in a file with @FILE"};
    // Told before the read, which waits for the user's typing. Piped or redirected input gets no
    // such line. How the shell treats wildcards decides which end key is named.
    if (input == ListInput::terminal)
        tell_reading_list(shell_wildcards() == ShellWildcards::expanded_by_shell
                              ? "kestrom: reading file names from standard input (end with Ctrl-D)"
                              : "kestrom: reading file names from standard input (end with Ctrl-Z "
                                "and Enter)");
    return read_list_input();
}
} // namespace

// Gives gather_specs the host's rules and its file access as callbacks. The caller's list is
// replaced as a whole, even when the result is false. An unread list ends the function before
// stray arguments are told.
bool gather_run_list(const HostWords& words, SpecList& list) {
    ListSources sources;
    sources.shell = shell_wildcards();
    sources.rule = switch_rule();
    sources.dir_exists = host_directory_exists;
    sources.file_exists = ordinary_file_exists;
    sources.read_file = read_list_file;
    sources.read_input = read_input_list;
    list = gather_specs(words, sources);
    if (!list.unread.empty()) {
        tell_list_unread(list.unread);
        return false;
    }
    // Where the shell expands nothing, a second word is a list the user meant to join.
    for (const std::string& arg : list.stray) {
        // The run goes on without this argument, but is marked as not having checked everything.
        tell_extra_argument(arg);
        mark_not_all_checked();
    }
    return true;
}

void show_banner() {
    print_line(rule_text(79));
    print_line("  Kestrom - Checks OBJs and LIBs to discover Clipper versions (5.01 or 5.2)");
    print_line("  Copyright (c) 1993, 2026 Ardmoor");
    // Fetched before the contact lines are drawn in their own attribute, so that the closing rule
    // can be drawn in the earlier one.
    int saved_attribute = screen_attribute(-2);
    draw_line("  Ardmoor Software - tools for Clipper programmers", contact_attribute);
    draw_line("  Questions and reports: the Kestrom issue tracker", contact_attribute);
    draw_line(rule_text(79), saved_attribute);
}

// Describes the file pattern and /BAT alone; the host's switches belong in show_host_help.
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
    // The advice differs with who expands wildcards. Where the shell does, an unquoted *.OBJ
    // reaches the program as file names, and a /S walk has no pattern left to search with.
    if (posix_shell) {
        print_line("   kestrom /S '*.OBJ;*.LIB' /BAT  - a whole project, every directory below");
        print_line("   Quote wildcards for a walk, as above: the shell would expand them here.");
        print_line("   Every argument is one more file pattern; names beginning with '-' or '@'");
        print_line("   go after --, as in kestrom -- -OLD.OBJ @OLD.OBJ (and kestrom -- *.OBJ).");
    } else {
        print_line("   KESTROM /S *.OBJ;*.LIB /BAT  - a whole project, every directory below");
        print_line("   cmd needs no quotes; in PowerShell quote a list: '*.OBJ;*.LIB'.");
        print_line("   Only the first argument is the list: join file patterns with ';'.");
        print_line("   Names beginning with '-' or '@' go after --, as in KESTROM -- @OLD.OBJ.");
    }
    print_line("   RECOMP.BAT is meant to be run from the directory Kestrom ran in.");
    print_line("");
    print_line("   /S, -r, --recursive  - each file pattern searches the directories below too");
    print_line("   --exclude NAME       - a walk never enters a directory so named (wildcards");
    print_line("                          allowed; also --exclude=NAME, --exclude-dir NAME)");
    print_line("   --max-depth N        - a walk goes at most N directories down (0: none)");
    print_line("   --check, /CHECK      - exit status 3 when a 5.01 module was reported, 1 when");
    print_line("                          not everything was checked (see below)");
    print_line("   /Y, -y, --yes        - overwrites an existing batch file, asking nothing");
    print_line("   --read-only          - examines read-only files too");
    print_line("   - and @FILE          - read file names from standard input or from FILE, one");
    print_line("                          a line");
    print_line("   --null, -0           - names in those lists end at NUL bytes instead");
    print_line("   --json               - the report as JSON Lines, one object a line, and");
    print_line("                          nothing else on standard output (man kestrom)");
    print_line("   --                   - ends the switches: what follows is taken as typed");
    print_line("   --version, -V        - prints the version and nothing else");
    print_line("   --help, -h           - this screen");
    print_line("");
    print_line("   KESTROM_THREADS=n    - scans with n threads (1: one file at a time)");
    print_line("   NO_COLOR=1           - draws the banner's lines without colours");
    print_line("");
    // Fixed text, tied to no constant here: a change to the exit statuses has to be carried into
    // these lines by hand.
    print_line("Exit status: 0 a normal end; 1 a file not opened, a batch file not created");
    print_line("or written, a read or a write that failed (a reader that has gone is none), a");
    print_line("name left out of the batch file, an unknown option or a bad value, a list that");
    print_line("could not be read; 2 aborted at the overwrite question; 3 with --check, a");
    print_line("normal end that reported 5.01 modules. With --check a normal end is 1 when");
    print_line("no file matched, a name without wildcards matched nothing, the run scanned no");
    print_line("file at all, an entry could not be read, read-only files were passed over, or");
    print_line("Esc ended a file's scan (it was not checked whole).");
}

// Leaves a list that the arguments already gave untouched. Otherwise text and specs are set
// together, specs being split from the final text.
void ask_for_list(SpecList& list, Prompt prompt) {
    if (!list.prompt) return;
    // Whatever is typed is the file specification: the prompt knows no switches.
    std::string line;
    if (prompt == Prompt::asked)
        line = upper_copy(prompt_input("    File Names (wildcards ok): ", 40));
    // With Prompt::answered_empty nothing was asked and line is still empty, as after a bare
    // Enter.
    if (is_blank(line) == 1) line = "*.OBJ";
    // The extension is settled on the whole line before it is split, so list.text shows what the
    // specs were made from.
    list.text = with_default_extension(line);
    list.specs = split_spec_list(list.text, host_directory_exists);
}

// The order of the tests is the precedence: an explicit yes wins even when the list came from
// standard input.
OverwriteRule overwrite_rule(const RunSwitches& switches, const SpecList& list) {
    if (switches.overwrite == Overwrite::yes) return {OverwriteAnswer::yes, {}};
    // The answer would have to come from where the list came from.
    if (list.from_input) return {OverwriteAnswer::keep, "standard input holds the list"};
    // Neither case applies: the default rule leaves the question to be asked.
    return {};
}

// An empty string means no batch file; a name in a choice that is not enabled is dropped.
std::string asked_batch_name() {
    BatchChoice choice = batch_options(all_args(), command_tail(), switch_rule());
    return choice.enabled ? choice.name : std::string();
}

// Only names and announces the batch file. Without one nothing is printed, yet the returned record
// still carries the overwrite rule.
BatchFile read_batch_options(OverwriteRule overwrite) {
    BatchFile batch = batch_file_named(asked_batch_name());
    batch.overwrite = std::move(overwrite);
    if (batch_wanted(batch)) {
        print_texts({"Creating recompilation batch file: ", batch.name});
        print_line("");
    }
    return batch;
}
