#include <algorithm>
#include <cstdlib>

#include "driver/passes.h"
#include "platform/paths.h"
#include "platform/processors.h"

namespace {
// Open files a worker may hold at once (a file, or a listing and the walk's
// own), with room to spare; the main thread keeps as many shares for itself:
// the standard streams, the terminal, the batch file, a file opened in its
// turn and a directory for each level a walk stands in. A low limit means
// fewer workers, down to none: two under `ulimit -n 24`, none under 20.
constexpr std::size_t descriptors_per_worker = 4;

// KESTROM_THREADS when it is a number from 1 on, else the processors
// available; never more than those.
unsigned scan_threads(unsigned processors) {
    const char* asked = std::getenv("KESTROM_THREADS");
    if (asked != nullptr) {
        char* end = nullptr;
        long long n = std::strtoll(asked, &end, 10);
        if (end != asked && *end == 0 && n >= 1)
            return n > static_cast<long long>(processors) ? processors : static_cast<unsigned>(n);
    }
    return processors;
}

// What the full paths of a pattern hold before the names below its directory.
std::size_t prefix_length(std::string_view spec) {
    return make_path(spec_drive(spec), spec_dir(spec), "").size();
}
} // namespace

ScanAhead start_scan_ahead(std::string_view batch_name) {
    ScanAhead ahead;
    const unsigned processors = processors_available();
    ahead.threads = scan_threads(processors);
    // One scanning thread is the main thread alone. Otherwise the main thread,
    // which replays and prints, keeps a processor of its own.
    const std::size_t shares = open_file_limit() / descriptors_per_worker;
    const std::size_t spare = shares > descriptors_per_worker ? shares - descriptors_per_worker : 0;
    const unsigned workers =
        ahead.threads > 1 ? threads_address_space_allows(static_cast<unsigned>(
                                std::min<std::size_t>({ahead.threads, processors - 1, spare})))
                          : 0;
    ahead.queue = std::make_unique<WorkQueue>();
    if (workers > 0) work_start(*ahead.queue, workers);
    ahead.window = std::make_unique<ScanWindow>();
    window_open(*ahead.window, *ahead.queue, window_files, identity_of_path(batch_name));
    // The walks list their directories ahead on the same workers.
    search_use_queue(ahead.search, ahead.queue.get());
    return ahead;
}

std::size_t first_pass(const SearchRequest& request, ScanAhead& ahead) {
    // With threads, a walk's widest path is measured on all of them at once,
    // in no order.
    const bool workers = ahead.queue->worker_count > 0;
    if (workers && request.walk == Walk::below_too)
        return measure_widest_path(ahead.search, request, prefix_length);
    std::size_t name_width = 0;
    FoundFile found;
    // The first files are scanned while the rest is listed: the second pass
    // finds them in the same order. Only the first pattern's files come in
    // that order here, so only they are queued, in pushes twice the last.
    // Worth 5% on the bench's realistic corpus at 8 and 4 threads, 1-2% on
    // 20,000 small objects.
    std::size_t push_at = 1;
    // The width needs only the paths' sizes: no path is built but a queued
    // file's, and each pattern's prefix is measured once.
    std::size_t prefix = 0, prefix_of = static_cast<std::size_t>(-1);
    // The width needs every path but no order: patterns of one directory walk
    // it once.
    for (bool more = find_first_file(ahead.search, request, found, EntryJudged::on_request,
                                     SearchOrder::any);
         more; more = find_next_file(ahead.search, found)) {
        if (found.kind != FoundKind::file) continue;
        if (found.spec_index != prefix_of) {
            prefix = prefix_length(found.spec);
            prefix_of = found.spec_index;
        }
        const std::size_t size =
            prefix + (found.below.empty() ? 0 : found.below.size() + 1) + found.name.size();
        // Queued as the second pass's search gives it out, which leaves the
        // rest to the open: a read-only file is queued too, and passed over there.
        if (workers && found.spec_index == 0 && !window_full(*ahead.window) &&
            judge_found_file(ahead.search, found, EntryJudged::at_open)) {
            const std::string full_path = full_path_of(found);
            window_add(*ahead.window, found.native, EntryJudged::at_open, module_file_of(full_path),
                       take_of(full_path));
            ahead.early.push_back(EarlyFile{found.spec_index, found.native});
            if (ahead.early.size() == push_at) {
                window_push(*ahead.window);
                push_at *= 2;
            }
        }
        // Only a longer path can widen the field: a file no longer than the
        // widest so far needs no look at its entry.
        if (size > name_width && judge_found_file(ahead.search, found)) name_width = size;
    }
    window_push(*ahead.window);
    return name_width;
}
