#pragma once
// How many processors the process may run on.

// The processors available to this process (its affinity), at least 1.
unsigned processors_available();
