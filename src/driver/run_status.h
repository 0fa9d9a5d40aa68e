#pragma once
// Whether something failed that the exit status must tell.

// Notes a failure: a file not opened, a batch file not created or written, a
// seek or read that failed.
void mark_run_failed();

// True once mark_run_failed was called.
bool run_failed();

// Notes that a 5.01 module's report line was printed.
void mark_501_reported();

// True once mark_501_reported was called: --check then ends a clean run with 3.
bool reported_501();
