#pragma once
// Set by a host backend's command_line_start.

#include <string>

// Records the raw command tail; it is split on first use.
void set_command_tail(std::string tail);
