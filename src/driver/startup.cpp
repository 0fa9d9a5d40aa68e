#include "driver/startup.h"

#include "driver/options.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "report/batch.h"

namespace {
constexpr int contact_attribute = 15;

void draw_line(std::string_view text, int attribute) {
    screen_write(cursor_row(), 0, text, attribute);
    print_line("");
}
} // namespace

bool version_requested() {
    return arg_count() >= 1 && arg_text(1) == "--version";
}

void show_version() {
    print_line("Kestrom " KESTROM_VERSION);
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

void read_batch_options() {
    std::vector<std::string> args;
    for (int i = 1; i <= arg_count(); ++i)
        args.push_back(arg_text(i));
    BatchChoice choice = batch_options(args, command_tail(), switch_rule());
    batch_name = choice.name;
    batch_enabled = choice.enabled ? 1 : 0;
    if (batch_enabled == 1) {
        print_texts({"Creating recompilation batch file: ", batch_name});
        print_line("");
    }
}
