#pragma once
// Small byte fixtures for the scan and the recovery.

#include <string>

#include "omf_writer.h"

namespace fixture {

inline omf::Bytes bytes(const std::string& text) {
    return omf::Bytes(text.begin(), text.end());
}

// A THEADR record naming the module (any bytes, any declared length).
inline omf::Bytes theadr(const std::string& name, int declared_length = -1) {
    omf::Bytes payload;
    payload.push_back(
        static_cast<unsigned char>(declared_length < 0 ? name.size() : declared_length));
    payload.insert(payload.end(), name.begin(), name.end());
    return omf::record(0x80, payload);
}

// Bytes that hold neither 0x80 nor "CLIPPER".
inline omf::Bytes filler(std::size_t n) {
    return omf::Bytes(n, 'x');
}

inline omf::Bytes cat(std::initializer_list<omf::Bytes> parts) {
    omf::Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A small object: its header, a marker ("CLIPPER501" or "CLIPPER520") and a few bytes more.
inline omf::Bytes object(const std::string& name, const char* marker) {
    return cat({theadr(name), filler(40), bytes(marker), filler(20)});
}

} // namespace fixture
