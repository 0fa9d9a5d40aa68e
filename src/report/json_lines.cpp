/*
 * Builds JSON objects, one to a text line, in the text of a JsonLine. json_begin must come first,
 * since it replaces what the line held and writes the type member; the field functions then append
 * to it, and json_end closes the object. Text values are converted by utf8_text and then either
 * escaped or, when still not valid UTF-8, wrapped as base64. Types and keys are written unescaped,
 * so they must be plain text.
 */
#include "report/json_lines.h"

#include <charconv>

namespace {
// Bytes a JSON string takes as they are: printable ASCII but '"' and '\\'.
// 0x7F is escaped too, so that no line holds a control byte a terminal obeys.
bool plain_byte(unsigned char b) {
    return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
}

// Expects valid UTF-8. Bytes that need no escape are copied in whole stretches: run is where the
// stretch not yet copied begins, and each escape first flushes up to itself, then moves run past
// what it replaced.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // Valid UTF-8 above 127 goes out as it is, but for the C1 controls
        // (U+0080-U+009F, C2 80-9F), which a terminal obeys as it does ESC.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out.append(text.data() + run, i - run);
            const unsigned char c1 = static_cast<unsigned char>(text[++i]);
            char u[6] = {'\\', 'u', '0', '0', hex[c1 >> 4], hex[c1 & 15]};
            out.append(u, sizeof u);
            run = i + 1;
            continue;
        }
        if (plain_byte(b) || b >= 0x80) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char u[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
            out.append(u, sizeof u);
        }
        }
    }
    // Copies the stretch after the last escape, or the whole text when nothing was escaped.
    out.append(text.data() + run, text.size() - run);
}

void append_base64(std::string& out, std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep a byte above 127 from being sign-extended over its neighbours' bits.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        char q[4] = {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63],
                     digits[v & 63]};
        out.append(q, 4);
    }
    if (i == bytes.size()) return;
    // One or two bytes are left, and zero bits stand in for the rest: FF gives "/w==", FF FE gives
    // "//4=".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    char q[4] = {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    if (i + 1 < bytes.size()) q[2] = digits[(v >> 6) & 63];
    out.append(q, 4);
}

// The comma can come first without a test because json_begin has already written the type member.
void append_key(std::string& out, std::string_view key) {
    out += ",\"";
    out += key;
    out += "\":";
}
} // namespace

// Stricter than validity: text with any byte above 127 fails even when it is good UTF-8. Empty
// text passes.
bool is_plain_json_text(std::string_view text) {
    for (char c : text)
        if (!plain_byte(static_cast<unsigned char>(c))) return false;
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    // The bounds test makes a sequence cut off by the end of the text invalid. Callers join their
    // checks so that a later byte is looked at only when the one before it was there.
    auto tail = [&](const unsigned char* at, unsigned char lo, unsigned char hi) {
        return at < end && *at >= lo && *at <= hi;
    };
    while (p < end) {
        unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        // The second byte's range rules out overlong forms (C0, C1, E0 80-9F,
        // F0 80-8F), surrogates (ED A0-BF) and code points past U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            if (!tail(p + 1, 0x80, 0xBF)) return false;
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
            if (!tail(p + 1, lo, hi) || !tail(p + 2, 0x80, 0xBF)) return false;
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
            if (!tail(p + 1, lo, hi) || !tail(p + 2, 0x80, 0xBF) || !tail(p + 3, 0x80, 0xBF))
                return false;
            p += 4;
        } else {
            // A tail byte without a lead, or a byte that can begin no sequence.
            return false;
        }
    }
    return true;
}

// A reader must expect two shapes for a text value: a string, or an object such as
// {"bytes":"/w=="} for the single byte FF. Invalid bytes thus come through without loss.
void append_json_string(std::string& out, std::string_view text) {
    if (!is_valid_utf8(text)) {
        out += "{\"bytes\":\"";
        append_base64(out, text);
        out += "\"}";
        return;
    }
    out += '"';
    append_escaped(out, text);
    out += '"';
}

std::size_t decimal_digits(char* out, std::int64_t value) {
    // The buffer must have room for 21 characters; the longest value, the lowest 64-bit one, takes
    // 20 with its sign. No terminating zero is written, so callers use the returned length.
    return static_cast<std::size_t>(std::to_chars(out, out + 21, value).ptr - out);
}

void json_begin(JsonLine& line, std::string_view type) {
    line.text.assign("{\"type\":\"");
    line.text += type;
    line.text += '"';
}

void json_text(JsonLine& line, std::string_view key, std::string_view value, TextBytes bytes) {
    append_key(line.text, key);
    append_json_string(line.text, utf8_text(value, bytes, line.scratch));
}

void json_number(JsonLine& line, std::string_view key, std::int64_t value) {
    append_key(line.text, key);
    char digits[24];
    line.text.append(digits, decimal_digits(digits, value));
}

void json_flag(JsonLine& line, std::string_view key, bool value) {
    append_key(line.text, key);
    line.text += value ? "true" : "false";
}

void json_end(JsonLine& line) {
    // The only raw newline in the object's text, as those within values are escaped; a reader can
    // therefore split the output by lines.
    line.text += "}\n";
}
