#include <windows.h>

#include "platform/text_host.h"

void text_start() {
    // Names and texts in the DOS code page of the machine, as DOS showed them.
    SetFileApisToOEM();
    host_upper_rows = GetOEMCP() == 437 ? UpperRows::code_page_437 : UpperRows::ascii_only;
    host_rule_glyph = "\xC4";
}
