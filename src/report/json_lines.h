#pragma once
// JSON Lines objects built in place: UTF-8 strings, control bytes escaped,
// bytes that are no UTF-8 given as {"bytes": base64}.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

// One object while it is built; its buffers are kept from object to object.
struct JsonLine {
    std::string text;
    std::string scratch; // a host text converted to UTF-8
};

// Starts the object with its "type".
void json_begin(JsonLine& line, std::string_view type);

// Adds "key": and the text as a JSON string, or {"bytes": base64} when it is
// not valid UTF-8 once the host has converted it.
void json_text(JsonLine& line, std::string_view key, std::string_view value, TextBytes bytes);

// Adds "key": and the number.
void json_number(JsonLine& line, std::string_view key, std::int64_t value);

// Adds "key": true or false.
void json_flag(JsonLine& line, std::string_view key, bool value);

// Closes the object and its line (LF on every host); line.text is then whole.
void json_end(JsonLine& line);

// True when the bytes are UTF-8 as the standard allows it: no overlong form,
// no surrogate, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// True when every byte of the text goes into a JSON string as it is:
// printable ASCII but '"' and '\\'.
bool is_plain_json_text(std::string_view text);

// Appends the UTF-8 text as a JSON string, or {"bytes": base64} when it is not
// valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

// Writes the number in decimal at `out` (room for 20 characters and a sign);
// the number of characters written. Allocates nothing.
std::size_t decimal_digits(char* out, std::int64_t value);
