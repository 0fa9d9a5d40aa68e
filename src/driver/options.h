#pragma once
// The command-line rules that are pure text.

#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

// True when the first argument asks for the help screen.
bool help_requested(std::string_view first_arg, SwitchRule rule);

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
