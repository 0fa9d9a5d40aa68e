/*
 * Holds two run-wide flags that are only ever raised, so later successes never hide a failure.
 */
#include "driver/run_status.h"

namespace {
bool failed = false;
bool any_501 = false;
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
