#include "driver/run_status.h"

namespace {
bool failed = false;
bool any_501 = false;
bool gaps = false;
bool scanned = false;
bool verdict = false;
} // namespace

void mark_run_failed() {
    failed = true;
}

bool run_failed() {
    return failed;
}

void mark_501_reported() {
    any_501 = true;
}

bool reported_501() {
    return any_501;
}

void mark_not_all_checked() {
    gaps = true;
}

bool not_all_checked() {
    return gaps;
}

void mark_file_scanned() {
    scanned = true;
}

bool file_scanned() {
    return scanned;
}

void mark_verdict_wanted() {
    verdict = true;
}

bool verdict_wanted() {
    return verdict;
}
