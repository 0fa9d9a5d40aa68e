#pragma once
// The start of a run: banner, help screen, file specification, batch options.

#include <string>

// True when the first argument is --version.
bool version_requested();

// The one line "Kestrom " and the version the build carries.
void show_version();

// The six banner lines; the contact lines and the last rule are drawn on the screen.
void show_banner();

// The help screen; it is the last output of the run.
void show_help();

struct SpecChoice {
    std::string file_spec;
    bool help = false;
};

// The file specification from the first argument or, with no argument, from
// the prompt; `help` when the first argument asks for the help screen.
SpecChoice choose_file_spec();

// Sets batch_name and batch_enabled from the command tail and announces the file.
void read_batch_options();
