#pragma once
// What a search or a walk could not read, as the line about it tells it.

#include <string>

// The path as a line shows it and as the host names it, and the host's reason
// (empty when nothing is to be told).
struct ReadProblem {
    std::string shown;
    std::string native;
    std::string reason;
};
