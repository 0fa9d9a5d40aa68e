#pragma once
// Names in the DOS view: how well a host name fits it, how a pattern matches
// names and the order a directory gives them out in.

#include <cstdint>
#include <string_view>

// Whether a found name is the host's own name or the nearest the DOS code page
// can show (Windows names outside the OEM code page).
enum class NameFit : std::uint8_t { exact, best_fit };

// Whether a found entry, or a directory between its pattern's directory and it,
// shares its DOS-view name with another entry of the same directory
// (`MAIN.OBJ` beside `main.obj`): DOS cannot tell such twins apart.
enum class CaseTwin : std::uint8_t { none, twinned };

// DOS matching of a name against a pattern: a-z equal A-Z, '*' any run, '?' one
// character; a name without '.' also matches as if it ended in '.'.
bool dos_name_matches(std::string_view pattern, std::string_view name);

// True when the two names are one in the DOS view: equal but for the case of a-z.
bool same_dos_name(std::string_view a, std::string_view b);

// The directory order: by the bytes of the DOS-view names, names that differ
// only in case by their own bytes.
bool dos_order_before(std::string_view a, std::string_view b);

// A number for the directory order: names whose keys differ lie in the order
// of their keys; names with equal keys are ordered by dos_order_before.
std::uint64_t dos_order_key(std::string_view name);

// One bit of 64 for the name, the same for names that are one in the DOS view:
// names whose bits differ are not one.
std::uint64_t dos_name_bit(std::string_view name);
