#pragma once
// Which of a walk's next directories are listed ahead, and when.

#include <cstddef>
#include <string_view>

#include "platform/walk_state.h"

// The native path from the level below `from` down to level `to`; `to` may
// be the level about to be entered, whose name begins at `name_at`.
std::string_view native_between(const DirWalk& walk, std::size_t from, std::size_t to,
                                std::size_t name_at = 0);

// The deepest level was just entered: its directories become the nearest to list ahead.
void plan_entered(DirWalk& walk);

// The walk moved on: slots freed since are given to the next directories.
void plan_ahead(DirWalk& walk);
