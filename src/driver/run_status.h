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

// Notes that the run did not check everything it was asked to: nothing or a
// named file matched nothing, an entry could not be read, files were passed
// over as read-only, an argument was left out of the list, or Esc ended a scan.
void mark_not_all_checked();

// True once mark_not_all_checked was called: --check then ends a clean run with 1.
bool not_all_checked();

// Notes that a file was opened and scanned (to its end or to Esc).
void mark_file_scanned();

// True once mark_file_scanned was called: --check fails a run that scanned no file.
bool file_scanned();

// Notes that the run's exit status is its verdict (--check): a reader of the
// report that has gone does not end it before the verdict is whole.
void mark_verdict_wanted();

// True once mark_verdict_wanted was called.
bool verdict_wanted();
