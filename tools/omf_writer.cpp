/*
 * Builds OMF object modules and libraries as byte vectors in memory; write_file alone touches the
 * disk. A module grows record by record: header, names, segments, stray data, external names,
 * public names, then code. Its contents come from a generator seeded by the module, so equal input
 * gives equal bytes, and adding or moving a draw changes what follows. module() rebuilds under a
 * new salt until no chance byte run before the marker looks like a header. library() places such
 * modules on page boundaries, then grows a hashed dictionary until every public name fits, and
 * fills in its own header last.
 */
#include "omf_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace omf {
namespace {

constexpr unsigned char THEADR = 0x80, COMENT = 0x88, MODEND = 0x8A, EXTDEF = 0x8C, PUBDEF = 0x90,
                        LNAMES = 0x96, SEGDEF = 0x98, GRPDEF = 0x9A, FIXUPP = 0x9C, LEDATA = 0xA0,
                        LIBHDR = 0xF0, LIBEND = 0xF1;

// A linear congruential generator modulo 2^32. The shift drops the low eight bits of the state,
// whose periods are short, and leaves a 24-bit result.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

// The length goes into one byte, so a name may have at most 255 characters.
void add_name(Bytes& out, const std::string& name) {
    out.push_back(static_cast<unsigned char>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

void add16(Bytes& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// The two arguments must be different vectors, since inserting a vector's own range into itself is
// undefined.
void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

const char* const extern_pool[] = {
    "DBUSEAREA", "DBSKIP",      "DBGOTOP",   "DBSEEK",     "QOUT",    "QQOUT",      "DEVPOS",
    "DEVOUT",    "SETPOS",      "SETCOLOR",  "INKEY",      "ALLTRIM", "SUBSTR",     "STR",
    "VAL",       "DTOC",        "CTOD",      "UPPER",      "LOWER",   "SPACE",      "REPLICATE",
    "PADR",      "PADL",        "ACHOICE",   "MEMOEDIT",   "DBEDIT",  "SAVESCREEN", "RESTSCREEN",
    "SCROLL",    "DISPBOX",     "__ATCLEAR", "__KEYBOARD", "__QUIT",  "ERRORSYS",   "__MCLEAR",
    "TRANSFORM", "EMPTY",       "LEN",       "AADD",       "ASCAN",   "ASORT",      "DBAPPEND",
    "DBCOMMIT",  "DBCLOSEAREA", "FIELDGET",  "FIELDPUT",   "RECNO",   "EOF",
};

} // namespace

// The length field counts the payload and the checksum but not the type or the field itself, so a
// payload may hold at most 65534 bytes. For type 0x8A with the payload 00 the bytes are 8A 02 00
// 00; they add up to 0x8C, so the checksum is 0x74 and the whole record sums to 0 modulo 256.
Bytes record(unsigned char type, const Bytes& payload) {
    Bytes out;
    out.push_back(type);
    add16(out, static_cast<unsigned>(payload.size() + 1));
    append(out, payload);
    unsigned sum = 0;
    for (unsigned char b : out)
        sum += b;
    // The outer mask turns 256 into 0 when the sum is already a multiple of 256.
    out.push_back(static_cast<unsigned char>((256 - (sum & 0xFF)) & 0xFF));
    return out;
}

namespace {
// True when no byte 0x80 between the header and the marker would pass for a
// header by the name recovery's rules, so the module reports its own name.
bool header_wins(const Bytes& b, std::size_t marker_at) {
    // The range takes in the marker's own ten characters.
    const std::size_t end = marker_at + 10;
    // Runs backwards from the byte before end down to index 1; index 0 is the type byte of the
    // real header and must not count as a stray.
    for (std::size_t i = end; i-- > 1;) {
        if (b[i] != 0x80 || i + 3 >= end) continue;
        // At most the first ten characters of a supposed name are examined, however long it claims
        // to be.
        std::size_t len = std::min<std::size_t>(b[i + 3], 10);
        if (i + 4 + len > end || len == 0 || b[i + 4] == 0) continue;
        bool printable = true;
        // A zero byte ends the check early, so a printable start followed by zero still passes for
        // a name.
        for (std::size_t k = 0; k < len && b[i + 4 + k] != 0; ++k)
            printable = printable && b[i + 4 + k] >= 32 && b[i + 4 + k] <= 126;
        if (printable) return false;
    }
    return true;
}

Bytes module_with(const Module& m, std::uint32_t salt);
} // namespace

Bytes module(const Module& m) {
    // A few random streams give a stray that passes for a header; take the next.
    for (std::uint32_t salt = 0;; ++salt) {
        Bytes b = module_with(m, salt);
        long at = marker_offset(b);
        // Without a marker, or when the module itself defines it, there is nothing to check and
        // the first build is returned.
        if (at < 0 || m.defines_marker || header_wins(b, static_cast<std::size_t>(at))) return b;
    }
}

namespace {
Bytes module_with(const Module& m, std::uint32_t salt) {
    // Salt 0 gives the stream of the plain seed; each later salt shifts the starting state and so
    // changes the random fields throughout the module.
    Random rnd{m.seed * 2654435761u + 7 + salt * 40503u};
    Bytes out = record(THEADR, [&] {
        Bytes p;
        add_name(p, m.header_name);
        return p;
    }());

    // Later records refer to these names by position, counting from 1: CODE is 3, DATA is 5,
    // DGROUP is 6, and the first procedure's segment name is 9. Reordering or inserting a name
    // breaks those numbers.
    Bytes lnames;
    for (const char* n : {"", "_TEXT", "CODE", "_DATA", "DATA", "DGROUP", "SYMBOLS", "SYM"})
        add_name(lnames, n);
    for (const std::string& proc : m.publics)
        add_name(lnames, proc + "_TEXT");
    append(out, record(LNAMES, lnames));

    // One code segment per procedure, then the data and symbol segments.
    std::size_t segments = m.publics.size() + 2;
    for (std::size_t s = 0; s < segments; ++s) {
        Bytes seg;
        seg.push_back(0x48);
        add16(seg, static_cast<unsigned>(64 + rnd.next() % 900));
        seg.push_back(static_cast<unsigned char>(s < m.publics.size() ? 9 + s : 4 + s));
        seg.push_back(s < m.publics.size() ? 3 : 5);
        seg.push_back(1);
        append(out, record(SEGDEF, seg));
    }

    Bytes translator;
    translator.push_back(0x00);
    translator.push_back(0x00);
    // Any version but 530 and 520, 0 included, gets the 5.01 text. The mixed case keeps
    // marker_offset from matching it.
    const char* who = m.version == 530   ? "Clipper (R) 5.3"
                      : m.version == 520 ? "Clipper (R) 5.2"
                                         : "Clipper (R) 5.01";
    translator.insert(translator.end(), who, who + std::strlen(who));
    append(out, record(COMENT, translator));

    Bytes group;
    group.push_back(6);
    group.push_back(0xFF);
    // Segments count from 1 and the code segments come first, so this is the first segment after
    // them.
    group.push_back(static_cast<unsigned char>(m.publics.size() + 1));
    append(out, record(GRPDEF, group));

    // Stray 0x80 bytes between the header and the marker, as record lengths and
    // data fields give them; none of them can pass for a header.
    for (int i = 0; i < m.stray_80_before_marker; ++i) {
        Bytes data;
        data.push_back(1);
        add16(data, static_cast<unsigned>(rnd.next() & 0x7FFF));
        data.push_back(0x80);
        // Either random byte may itself be 0x80. If this one is, the 0x01 below reads as a name
        // length and the byte after it as the name, which passes when it is 0x20 or more; module()
        // then tries another salt.
        data.push_back(static_cast<unsigned char>(rnd.next() & 0xFF));
        data.push_back(static_cast<unsigned char>(rnd.next() & 0xFF));
        data.push_back(0x05); // where a name length would stand, then a control byte
        data.push_back(0x01);
        for (int k = 0; k < 9; ++k)
            data.push_back(static_cast<unsigned char>(rnd.next() & 0x3F));
        append(out, record(LEDATA, data));
    }

    std::string marker = marker_text(m.version);
    std::vector<std::string> externs;
    for (int i = 0; i < m.extern_count; ++i) {
        std::string name = extern_pool[rnd.next() % (sizeof extern_pool / sizeof *extern_pool)];
        // The first 48 names may repeat; from index 48 on, the index is appended, as in QOUT48.
        if (i >= static_cast<int>(sizeof extern_pool / sizeof *extern_pool))
            name += std::to_string(i);
        externs.push_back(name);
    }
    externs.push_back("__PLANKTON");
    if (m.version != 0 && !m.defines_marker) externs.push_back(marker);

    // EXTDEF records of at most about 1 KiB each; the marker is the last name of the last one.
    Bytes ext;
    for (std::size_t i = 0; i < externs.size(); ++i) {
        add_name(ext, externs[i]);
        ext.push_back(0);
        // A record is closed only if at least two names are still to come, so __PLANKTON and the
        // marker stay together in the last one.
        if (ext.size() > 1000 && i + 2 < externs.size()) {
            append(out, record(EXTDEF, ext));
            ext.clear();
        }
    }
    append(out, record(EXTDEF, ext));

    if (m.version != 0 && m.default_library_comments && !m.defines_marker) {
        for (const char* lib : {"CLIPPER", "EXTEND"}) {
            Bytes c;
            c.push_back(0x80);
            // The class byte changes at 520: version 501 gets 0x81, version 530 gets 0x9F.
            c.push_back(m.version >= 520 ? 0x9F : 0x81);
            c.insert(c.end(), lib, lib + std::strlen(lib));
            append(out, record(COMENT, c));
        }
    }

    Bytes pub;
    pub.push_back(0);
    pub.push_back(1);
    for (const std::string& proc : m.publics) {
        add_name(pub, proc);
        add16(pub, static_cast<unsigned>(rnd.next() & 0x3FF));
        pub.push_back(0);
    }
    // Here the marker is a public name instead of an external one, so it appears once, in PUBDEF.
    if (m.defines_marker && m.version != 0) {
        add_name(pub, marker);
        add16(pub, 0);
        pub.push_back(0);
    }
    // Two bytes mean that only the group and segment indexes are there, and a record without names
    // is left out.
    if (pub.size() > 2) append(out, record(PUBDEF, pub));

    // Code and data: p-code with the usual sprinkling of 0x80 bytes.
    std::size_t left = m.code_bytes;
    unsigned offset = 0;
    while (left > 0) {
        // With 2500 code bytes the records hold 1000, 1000 and 500 bytes at offsets 0, 1000 and
        // 2000, each followed by its own fixup record.
        std::size_t chunk = std::min<std::size_t>(left, 1000);
        Bytes data;
        data.push_back(1);
        add16(data, offset);
        for (std::size_t k = 0; k < chunk; ++k) {
            unsigned r = rnd.next() % 97;
            // The mask keeps other values below 0x80, so 0x80 turns up only by the one-in-97
            // choice.
            data.push_back(r == 0 ? 0x80 : static_cast<unsigned char>(rnd.next() & 0x7F));
        }
        append(out, record(LEDATA, data));
        Bytes fix;
        fix.push_back(0xC4);
        fix.push_back(static_cast<unsigned char>(rnd.next() & 0xFF));
        fix.push_back(0x56);
        fix.push_back(0x02);
        append(out, record(FIXUPP, fix));
        offset += static_cast<unsigned>(chunk);
        left -= chunk;
    }
    append(out, record(MODEND, Bytes{0x00}));
    return out;
}
} // namespace

// The version needs three digits for marker_offset to find the result. Version 0 would give
// CLIPPER0, so callers test for 0 before they write it.
std::string marker_text(int version) {
    return "CLIPPER" + std::to_string(version);
}

// Returns the first match. The bare library name CLIPPER is passed over because no digits follow
// it, and a buffer under ten bytes gives -1.
long marker_offset(const Bytes& b) {
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i + 10 <= b.size(); ++i)
        if (std::memcmp(&b[i], "CLIPPER", 7) == 0 && digit(b[i + 7]) && digit(b[i + 8]) &&
            digit(b[i + 9]))
            return static_cast<long>(i);
    return -1;
}

namespace {
// Both rotations expect v within 16 bits and n from 1 to 15; rol16(0x8000, 2) is 2 and ror16(1, 2)
// is 0x4000.
unsigned rol16(unsigned v, int n) {
    return ((v << n) | (v >> (16 - n))) & 0xFFFF;
}
unsigned ror16(unsigned v, int n) {
    return ((v >> n) | (v << (16 - n))) & 0xFFFF;
}

bool is_prime(unsigned n) {
    if (n < 2) return false;
    for (unsigned d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// The library dictionary: blocks of 512 bytes, 37 buckets each, names placed
// by the double hash over the length-prefixed name.
bool build_dictionary(const std::vector<std::pair<std::string, unsigned>>& symbols, unsigned blocks,
                      Bytes& dict) {
    // Zero marks an empty bucket. That works because entries start at word 19, so no stored word
    // number is 0.
    dict.assign(static_cast<std::size_t>(blocks) * 512, 0);
    for (unsigned b = 0; b < blocks; ++b)
        dict[b * 512 + 37] = 19; // first free word after the bucket table
    for (const auto& [name, page] : symbols) {
        std::string s(1, static_cast<char>(name.size()));
        s += name;
        std::size_t len = s.size();
        // The length here includes the prefix byte, which is hashed like any other character.
        unsigned block_x = static_cast<unsigned>(len | 0x20), bucket_d = block_x;
        unsigned bucket_x = 0, block_d = 0;
        for (std::size_t i = 0; i < len; ++i) {
            // One pass reads the name from both ends, and the 0x20 bit folds letter case. For "A"
            // in two blocks, block_x ends at 709 and bucket_x at 16441, which gives block 1,
            // bucket 13.
            unsigned back = static_cast<unsigned char>(s[len - 1 - i]) | 0x20;
            unsigned front = static_cast<unsigned char>(s[i]) | 0x20;
            bucket_x = ror16(bucket_x, 2) ^ back;
            block_d = rol16(block_d, 2) ^ back;
            block_x = rol16(block_x, 2) ^ front;
            bucket_d = ror16(bucket_d, 2) ^ front;
        }
        unsigned block = block_x % blocks, bucket = bucket_x % 37;
        // A step of 0 would probe the same place again. As 37 and the block count are prime, any
        // step from 1 up to one less reaches every bucket and every block.
        unsigned dblock = std::max(1u, block_d % blocks), dbucket = std::max(1u, bucket_d % 37);
        bool placed = false;
        for (unsigned tries = 0; tries < blocks && !placed; ++tries) {
            unsigned char* blk = &dict[block * 512];
            // Size in 16-bit words, rounded up: MAIN takes 5 bytes with its prefix plus 2 for the
            // page, hence 4 words.
            unsigned need = static_cast<unsigned>((len + 2 + 1) / 2);
            for (unsigned k = 0; k < 37 && !placed; ++k) {
                unsigned bk = (bucket + k * dbucket) % 37;
                if (blk[bk] != 0) continue;
                unsigned free_word = blk[37];
                // No room for the text, so other buckets of this block cannot help; the search
                // moves on to the next block.
                if (free_word == 0xFF || free_word + need > 256) break;
                unsigned at = free_word * 2;
                std::memcpy(blk + at, s.data(), len);
                blk[at + len] = static_cast<unsigned char>(page & 0xFF);
                blk[at + len + 1] = static_cast<unsigned char>(page >> 8);
                blk[bk] = static_cast<unsigned char>(free_word);
                // The free word must fit a byte, so 256 is stored as 0xFF for full. A true 255
                // reads the same, but one word could not hold an entry anyway.
                blk[37] =
                    static_cast<unsigned char>(free_word + need >= 256 ? 0xFF : free_word + need);
                placed = true;
            }
            block = (block + dblock) % blocks;
        }
        if (!placed) return false;
    }
    return true;
}
} // namespace

// The first page is reserved as zeros because the dictionary's offset and size are known only at
// the end. page_size must be at least 10 for the header fields, and page numbers must fit in 16
// bits.
Bytes library(const std::vector<Module>& modules, unsigned page_size) {
    Bytes out(page_size, 0);
    std::vector<std::pair<std::string, unsigned>> symbols;
    for (const Module& m : modules) {
        while (out.size() % page_size != 0)
            out.push_back(0);
        // Taken after the padding, so the division is exact; the first module is on page 1.
        unsigned page = static_cast<unsigned>(out.size() / page_size);
        for (const std::string& p : m.publics)
            symbols.emplace_back(p, page);
        if (m.defines_marker && m.version != 0) symbols.emplace_back(marker_text(m.version), page);
        append(out, module(m));
    }
    while (out.size() % page_size != 0)
        out.push_back(0);
    // The end record pads the file so that the dictionary starts on a 512-byte boundary.
    std::size_t end_at = out.size();
    // With end_at 1040, 1043 % 512 is 19 and pad is 493, so the dictionary starts at 1536. The
    // outer modulo gives 0 when no padding is needed. This record has no checksum, hence no call
    // to record().
    std::size_t pad = (512 - (end_at + 3) % 512) % 512;
    Bytes end_payload(pad, 0);
    out.push_back(LIBEND);
    add16(out, static_cast<unsigned>(pad));
    append(out, end_payload);
    std::size_t dict_at = out.size();

    // Starts with room for about 20 names a block: 60 symbols give 4, raised to the prime 5.
    unsigned blocks = std::max(2u, static_cast<unsigned>(symbols.size() / 20 + 1));
    while (!is_prime(blocks))
        ++blocks;
    Bytes dict;
    // Each attempt clears dict and places all names afresh, since a new block count changes where
    // they hash.
    while (!build_dictionary(symbols, blocks, dict)) {
        ++blocks;
        while (!is_prime(blocks))
            ++blocks;
    }
    append(out, dict);

    // The header: record type, length to the end of the first page, dictionary
    // offset and size, flags (case-sensitive off).
    out[0] = LIBHDR;
    out[1] = static_cast<unsigned char>((page_size - 3) & 0xFF);
    out[2] = static_cast<unsigned char>((page_size - 3) >> 8);
    for (int i = 0; i < 4; ++i)
        out[3 + i] = static_cast<unsigned char>((dict_at >> (8 * i)) & 0xFF);
    out[7] = static_cast<unsigned char>(blocks & 0xFF);
    out[8] = static_cast<unsigned char>(blocks >> 8);
    out[9] = 0;
    return out;
}

bool write_file(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors that appear only when buffered data is flushed. On failure a partial file may remain.
    return std::fclose(f) == 0 && ok;
}

} // namespace omf
