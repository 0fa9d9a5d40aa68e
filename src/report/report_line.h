#pragma once
// The console line for one identified module.

#include <cstddef>
#include <string_view>

#include "inspect/version_kind.h"
#include "report/batch.h"

// failed: printed, but the batch step failed and the exit status must tell it.
enum class ReportOutcome { printed, failed, aborted };

// Prints the module's line (the path in a field of name_width + 1, the version
// column, the name); for a 5.01 module the batch step comes first, and `aborted`
// means the user ended the run there and nothing was printed for it.
ReportOutcome report_module(std::string_view module_name, std::string_view full_path,
                            VersionKind version, std::size_t name_width, const BatchSource& source);
