// The command-tail splitting, the option precedence and the path rules over
// arbitrary text, with the properties callers rely on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/options.h"
#include "platform/command_line.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {
// Aborts so that the fuzzer records the input; unlike assert, it also works under NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    auto words = split_tail(text);
    bool quoteless = true;
    for (const auto& w : words)
        quoteless = quoteless && w.find('"') == std::string::npos;
    // Words without quotes come back unchanged through a rebuilt tail.
    if (quoteless) check(split_tail(join_tail(words)) == words);

    for (SwitchRule rule : {SwitchRule::anywhere, SwitchRule::whole_word}) {
        BatchChoice c = batch_options(words, text, rule);
        // Together these two tie the flag to the name: enabled means a name that is not blank, and
        // disabled means an empty or blank one.
        check(!c.enabled || is_blank(c.name) == 0);
        check(c.enabled || c.name.empty() || is_blank(c.name) == 1);
        (void)help_requested(words.empty() ? "" : words[0], rule);
    }
    std::string spec = with_default_extension(text);
    // Holds for empty text as well.
    check(has_any_of(".", spec) == 1);

    std::string drive = spec_drive(text), dir = spec_dir(text);
    check(drive.size() <= text.size() && dir.size() <= text.size());
    std::string full = make_path(drive, dir, "UI.LIB");
    // The length is tested first, as size() - 6 would wrap round on a shorter string.
    check(full.size() >= 6 && full.compare(full.size() - 6, 6, "UI.LIB") == 0);
    std::string base = base_name(text);
    check(base.size() <= 8 && base.find_first_of("\\/. ") == std::string::npos);

    for (const auto& s : split_spec_list(text, nullptr))
        check(!s.empty() && s.find_first_of(" ;,") == std::string::npos);
    // Where every directory exists, a piece keeps its blanks but never a separator.
    for (const auto& s : split_spec_list(text, [](std::string_view) { return true; }))
        check(!s.empty() && s.find_first_of(";,") == std::string::npos && s.front() != ' ' &&
              s.back() != ' ');
    // The first newline splits the input into pattern and name; without one, all of it is the
    // pattern and the name is empty.
    auto cut = text.find('\n');
    std::string pattern = text.substr(0, cut),
                name = cut == std::string::npos ? "" : text.substr(cut + 1);
    (void)dos_name_matches(pattern, name);
    // A name with wildcards would act as a pattern, so only plain names must match themselves.
    if (name.find_first_of("*?") == std::string::npos && !name.empty())
        check(dos_name_matches(name, name));
    // This must hold for every name, the empty one included.
    check(dos_name_matches("*", name));
    return 0;
}
