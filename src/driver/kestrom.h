#pragma once

// The entry routine: one whole run. Gives the exit status: 0 normal end (help
// screen included), 1 a failure the user must know of, 2 the user's abort.
int kestrom_main();
