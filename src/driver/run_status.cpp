#include "driver/run_status.h"

namespace {
bool failed = false;
}

void mark_run_failed() {
    failed = true;
}

bool run_failed() {
    return failed;
}
