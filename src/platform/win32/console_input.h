#pragma once
// The console keyboard's mode, changed only while a key is awaited.

// Puts the console input mode back as the tool found it.
void restore_console_input();

// The same from the control handler: the run is ending, and the key mode is
// not set again before the process ends.
void restore_console_input_for_good();

// True when standard output is a pipe: the console is then the pipeline's, its
// keys not the tool's.
bool stdout_into_pipe();
