#include <clocale>
#include <cstring>
#include <langinfo.h>

#include "platform/text_host.h"

void text_start() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = codeset != nullptr &&
                (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    // Under UTF-8 the accented rows of code page 437 would corrupt multi-byte
    // characters, so only a-z are mapped, and the rule is U+2500.
    host_upper_rows = utf8 ? UpperRows::ascii_only : UpperRows::code_page_437;
    host_rule_glyph = utf8 ? "\xE2\x94\x80" : "\xC4";
}

std::string_view utf8_text(std::string_view text, TextBytes, std::string&) {
    // A POSIX name is bytes: the caller tells them as UTF-8 only when they are.
    return text;
}
