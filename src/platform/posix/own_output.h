#pragma once
// Whether a file is the tool's own standard output.

#include <sys/stat.h>

// True when the status names the file standard output was redirected into.
bool host_is_own_output(const struct stat& st);
