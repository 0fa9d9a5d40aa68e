#pragma once
// The standard descriptors as the run finds them, made safe to use.

// Puts /dev/null, opened for reading, in place of a standard descriptor the
// parent left closed.
void hold_closed_standard_descriptors();

// Puts a description of standard output's own file that never waits in place
// of the shared one where the host can; STDOUT_FILENO then, else -1.
int open_own_output();
