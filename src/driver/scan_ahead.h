#pragma once
// Files opened and scanned ahead on worker threads while the main thread
// replays their events in the order of the second pass. Only the main thread
// calls these, but for ahead_read_directories; the workers open, read and
// close files, and read directories ahead of the walk.

#include <cstddef>
#include <string>
#include <vector>

#include "inspect/scan.h"
#include "platform/file.h"

struct AheadPool;
struct AheadFile;

// Starts up to `workers` threads, each holding at most one file open; null when
// not one could be started (the run then scans on the main thread alone). The
// file reported holds at most events_per_file events not yet taken, any other
// one batch. A file that is batch_file is never scanned ahead.
AheadPool* ahead_start(unsigned workers, std::size_t events_per_file,
                       const FileIdentity& batch_file);

// Queues a file to be opened by its native name and scanned; the oldest queued
// file is taken first, by a worker that is free or, after ahead_wake, by any.
AheadFile* ahead_submit(AheadPool* pool, const std::string& native, EntryJudged judged,
                        ModuleFile module_file);

// Wakes the idle workers for the files queued since the last call.
void ahead_wake(AheadPool* pool);

// From any thread: `jobs` more directories wait to be read ahead (the pool
// is the context); the workers read them before the files queued.
void ahead_read_directories(void* pool, std::size_t jobs);

// Makes the file the one reported: its whole queue is its own, and every poll
// point of its scan reaches the main thread.
void ahead_report(AheadPool* pool, AheadFile* file);

// True when the file's next hand-over waits to be taken: ahead_take will not wait.
bool ahead_ready(const AheadFile* file);

// What ahead_take handed over. in_turn: the file was not scanned ahead (the
// batch file, or an open that failed here) and is the main thread's to open
// and scan in its turn.
enum class Handed { events, end, in_turn, passed_over, read_only, own_output };

// Waits for the file's next hand-over: its next events, moved into `into`
// (cleared first); or, once none follow, `end` for a file that was opened and
// scanned, else what its open gave.
Handed ahead_take(AheadPool* pool, AheadFile* file, std::vector<ScanEvent>& into);

// For the oldest file not released: true when no worker had taken it; it is
// then the main thread's to open and scan in its turn, and no longer the
// caller's to release.
bool ahead_take_back(AheadPool* pool, AheadFile* file);

// Drops the file's events not yet taken and ends its scan at its next event.
void ahead_drop(AheadPool* pool, AheadFile* file);

// Waits for the file's worker to be done with it and frees it.
void ahead_release(AheadPool* pool, AheadFile* file);

// Ends every scan, opens nothing more, waits for the workers and frees the pool.
void ahead_stop(AheadPool* pool);
