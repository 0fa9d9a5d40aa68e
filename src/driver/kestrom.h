#pragma once

// The entry routine: one whole run. Gives the exit status: 0 normal end (help
// screen included), 1 a failure the user must know of or an unknown option,
// 2 the user's abort, 3 with --check a normal end that reported 5.01 code.
int kestrom_main();
