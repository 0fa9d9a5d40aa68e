/*
 * Builds events without names; a read failure points to the file's own reason text.
 */
#include "inspect/scan_events.h"

bool send_event(const ScanSink& sink, ScanEventKind kind, const InputFile& file) {
    ScanEvent event;
    event.kind = kind;
    if (kind == ScanEventKind::read_failed) event.reason = &file.failure;
    return sink.take(sink.context, event);
}
