#pragma once
// Character rules that a host backend chooses in text_start.

#include <string>

#include "platform/text.h"

// Which rows of upper_table apply on this host.
extern UpperRows host_upper_rows;

// The bytes of one rule glyph on this host.
extern std::string host_rule_glyph;
