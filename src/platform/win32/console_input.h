#pragma once
// The console keyboard's mode, changed only while a key is awaited.

// Puts the console input mode back as the tool found it.
void restore_console_input();
