#pragma once
// Writes Intel OMF object modules and libraries shaped like Clipper's output:
// real records with checksums, page-aligned library modules, end record and
// dictionary. Used for the shipped examples, the tests and the benchmark.

#include <cstdint>
#include <string>
#include <vector>

namespace omf {

using Bytes = std::vector<unsigned char>;

// One record: type, 16-bit length, payload, checksum.
Bytes record(unsigned char type, const Bytes& payload);

struct Module {
    std::string header_name;          // THEADR name, e.g. "MAIN.PRG"
    int version = 501;                // 501, 520, another version (530, 500), or 0 for none
    int extern_count = 20;            // external names before __PLANKTON and the marker
    std::vector<std::string> publics; // procedures the module defines
    bool default_library_comments = true;
    bool defines_marker = false;    // a C or assembler module: PUBDEF of the marker symbol
    std::size_t code_bytes = 2000;  // LEDATA bytes after the marker
    int stray_80_before_marker = 3; // 0x80 data bytes between header and marker
    std::uint32_t seed = 1;
};

// A Clipper-compiled module (or a C module defining the marker symbol).
Bytes module(const Module& m);

// The module's version marker: "CLIPPER" and its version's three digits.
std::string marker_text(int version);

// Offset of the marker ("CLIPPER" and three digits) inside a module's bytes, or -1.
long marker_offset(const Bytes& module_bytes);

// A library: header record, modules on page boundaries, end record, dictionary.
Bytes library(const std::vector<Module>& modules, unsigned page_size = 16);

// Writes bytes to a file; false on failure.
bool write_file(const std::string& path, const Bytes& bytes);

} // namespace omf
