#pragma once
// Files opened and scanned ahead on worker threads while the main thread
// replays their events in the order of the second pass. Only the main thread
// calls these; the workers only open, read and close files.

#include <cstddef>
#include <string>
#include <vector>

#include "inspect/scan.h"
#include "platform/file.h"

struct AheadPool;
struct AheadFile;

// Starts the workers; each file in flight holds at most events_per_file events
// not yet taken, and the files behind the one reported about events_behind all
// together (a worker waits while its file is over either).
AheadPool* ahead_start(unsigned threads, std::size_t events_per_file, std::size_t events_behind);

// Queues a file to be opened by its native name and scanned; the oldest queued
// file is taken first, by a worker that is free or, after ahead_wake, by any.
AheadFile* ahead_submit(AheadPool* pool, const std::string& native, EntryJudged judged,
                        ModuleFile module_file);

// Wakes the idle workers for the files queued since the last call.
void ahead_wake(AheadPool* pool);

// Makes the file the one reported: the room shared by the files behind it no
// longer holds its worker back.
void ahead_report(AheadPool* pool, AheadFile* file);

// True when the file's next events, or its end, wait to be taken: the next
// call for it will not wait.
bool ahead_ready(const AheadFile* file);

// Waits until the file's open was tried; how it went.
OpenResult ahead_opened(AheadPool* pool, AheadFile* file);

// Waits for the file's next events and moves them into `into` (cleared first);
// false once the file has no more.
bool ahead_next_events(AheadPool* pool, AheadFile* file, std::vector<ScanEvent>& into);

// Drops the file's events not yet taken and ends its scan at its next event.
void ahead_drop(AheadPool* pool, AheadFile* file);

// Waits for the file's worker to be done with it and frees it.
void ahead_release(AheadPool* pool, AheadFile* file);

// Ends every scan, opens nothing more, waits for the workers and frees the pool.
void ahead_stop(AheadPool* pool);
