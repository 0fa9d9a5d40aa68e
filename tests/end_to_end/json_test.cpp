// The report as JSON Lines: every line an object a standard parser takes, the
// same facts as the text report of the same run, one object per diagnostic,
// names of any bytes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/sandbox.h"

using namespace fixture;

namespace {
// A value of the report: a string (its bytes; from {"bytes": base64} too), a
// number, a flag, or a list of strings.
struct JsonValue {
    // Kept apart from string so that a test can tell a name sent as plain JSON text from one sent
    // as {"bytes": base64}; both leave their decoded bytes in text.
    enum class Kind { string, bytes, number, flag, list } kind = Kind::string;
    std::string text;
    long long number = 0;
    bool flag = false;
    std::vector<std::string> items;
};
using JsonObject = std::map<std::string, JsonValue>;

// A parser of just what the report may hold: flat objects of strings,
// {"bytes": ...} objects, integers, true/false and lists of strings.
struct Parser {
    // A reference, not a copy: the line given to the parser must outlive it.
    const std::string& s;
    std::size_t at = 0;
    // Once false it stays false, since no method sets it back. The loops test it, so a malformed
    // line ends them, and objects_of checks it once after the whole line is read.
    bool ok = true;

    // The end of the text reads as a NUL, which matches none of the characters the grammar
    // expects, so callers need no bounds check of their own before comparing.
    char peek() const { return at < s.size() ? s[at] : '\0'; }
    // On a mismatch the position stays where it is and ok goes false. Callers may ignore the
    // result and go on, because the sticky flag still fails the line.
    bool eat(char c) {
        if (peek() != c) return ok = false;
        ++at;
        return true;
    }
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 63));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | ((cp >> 6) & 63));
            out += static_cast<char>(0x80 | (cp & 63));
        }
    }
    // Reads a quoted string and returns its decoded bytes. On malformed input it returns what it
    // has so far with ok false, so an empty result alone doesn't tell an empty string from a
    // failure.
    std::string string() {
        std::string out;
        if (!eat('"')) return out;
        while (ok && peek() != '"') {
            // The end must be tested here: peek gives NUL there, which is not a quote, and the
            // loop would run past the text. A raw byte below 0x20 is refused because JSON demands
            // that control characters be escaped.
            if (at >= s.size() || static_cast<unsigned char>(s[at]) < 0x20) return ok = false, out;
            char c = s[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s[at++];
            // Two parallel tables: the place of the escape letter in the first is the place of its
            // meaning in the second. The letter n is at index 5, and meant[5] is the line feed.
            const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
            if (simple.find(e) != std::string::npos) {
                out += meant[simple.find(e)];
            } else if (e == 'u' && at + 4 <= s.size()) {
                put_utf8(out, static_cast<unsigned>(std::stoul(s.substr(at, 4), nullptr, 16)));
                at += 4;
            } else {
                ok = false;
            }
        }
        eat('"');
        return out;
    }
    // Each digit shifts six bits into v, and a byte leaves whenever eight or more are waiting.
    // "TWE=" goes 19, then 1238 with 12 bits: 1238 >> 4 is 77, 'M'. Then 79236 with 10 bits: its
    // next byte is 97, 'a'. The padding stops the loop and the two bits left over are dropped.
    // High bits of v may overflow, as unsigned arithmetic wraps and the mask keeps just the low
    // byte.
    static std::string unbase64(const std::string& text) {
        const std::string digits =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned v = 0;
        int bits = 0;
        for (char c : text) {
            if (c == '=') break;
            v = v << 6 | static_cast<unsigned>(digits.find(c));
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += static_cast<char>((v >> bits) & 0xFF);
            }
        }
        return out;
    }
    // The first character settles the kind: quote, brace, bracket, then the two flag words, and
    // whatever is left must be a number. A brace can mean nothing but the bytes wrapper, so a
    // nested object with another key fails the line.
    JsonValue value() {
        JsonValue v;
        char c = peek();
        if (c == '"') {
            v.text = string();
        } else if (c == '{') {
            v.kind = JsonValue::Kind::bytes;
            eat('{');
            if (string() != "bytes") ok = false;
            eat(':');
            v.text = unbase64(string());
            eat('}');
        } else if (c == '[') {
            v.kind = JsonValue::Kind::list;
            eat('[');
            // Testing ok is what ends this loop on a broken list: an item that is no string moves
            // nothing forward, but string() clears the flag.
            while (ok && peek() != ']') {
                v.items.push_back(string());
                if (peek() == ',') ++at;
            }
            eat(']');
        } else if (s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
            v.kind = JsonValue::Kind::flag;
            v.flag = c == 't';
            at += v.flag ? 4 : 5;
        } else {
            v.kind = JsonValue::Kind::number;
            // stoll stops at the first character that is no part of the number and tells in used
            // how many it took, so "46}" advances by two and leaves the brace. If it throws, used
            // is still 0 and ok goes false.
            std::size_t used = 0;
            try {
                v.number = std::stoll(s.substr(at), &used);
            } catch (...) {
                ok = false;
            }
            at += used;
        }
        return v;
    }
    // Takes the whole line as one flat object. A comma is passed over if present but is not
    // demanded, so this parser is looser than JSON; the strict reading is done by
    // expect_python_parses. A repeated key keeps its last value.
    JsonObject object() {
        JsonObject o;
        eat('{');
        while (ok && peek() != '}') {
            std::string key = string();
            eat(':');
            o[key] = value();
            if (peek() == ',') ++at;
        }
        eat('}');
        // Blanks may follow an object (the one a run out of memory writes last).
        while (peek() == ' ')
            ++at;
        // Anything but blanks after the closing brace fails the line, so two objects on one line
        // are not taken for one.
        if (at != s.size()) ok = false;
        return o;
    }
};

// Each line of standard output as an object; a line that does not parse fails the test.
std::vector<JsonObject> objects_of(const std::string& out) {
    std::vector<JsonObject> objects;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        // An EXPECT, as gtest's fatal assertions can't be used in a function that returns a value.
        // The break then leaves out the unterminated tail, and the caller gets the objects of the
        // complete lines.
        EXPECT_NE(end, std::string::npos) << "the last line has no LF";
        if (end == std::string::npos) break;
        std::string line = out.substr(at, end - at);
        at = end + 1;
        Parser p{line};
        // The object is added even when it failed to parse, so the positions in the result match
        // the lines of the output and the two checks below can name the line.
        objects.push_back(p.object());
        EXPECT_TRUE(p.ok) << line;
        EXPECT_EQ(objects.back().count("type"), 1u) << line;
    }
    return objects;
}

// Python's json module reads the whole output as UTF-8 and every line as an object.
void expect_python_parses(const Sandbox& box, const std::string& out) {
    const std::string data = box.path("report.jsonl"), script = box.path("check.py");
    box.write_text("report.jsonl", out);
    // Opening with encoding utf-8 makes any invalid byte an error, and newline='' keeps Python
    // from turning CR LF into LF, which would hide a stray CR. Splitting on LF leaves an empty
    // piece after the last one, which [:-1] drops.
    box.write_text("check.py", "import json, sys\n"
                               "text = open(sys.argv[1], encoding='utf-8', newline='').read()\n"
                               "assert text == '' or text.endswith('\\n')\n"
                               "for line in text.split('\\n')[:-1]:\n"
                               "    assert '\\r' not in line\n"
                               "    o = json.loads(line)\n"
                               "    assert isinstance(o, dict) and isinstance(o['type'], str)\n");
    // A failed assertion or an exception makes Python exit with a nonzero status, so a single
    // comparison covers every check of the script, and the output itself is shown on failure.
    EXPECT_EQ(std::system(("python3 " + script + " " + data).c_str()), 0) << out;
    // Both files go away again because the callers run the tool several times in the same sandbox,
    // and their listings should find the test's own files.
    unlink(data.c_str());
    unlink(script.c_str());
}

std::string text_of(const JsonObject& o, const std::string& key) {
    auto it = o.find(key);
    return it == o.end() ? "<none>" : it->second.text;
}

// A missing field gives -1, which no count or exit status expected here equals, so a comparison
// fails instead of passing on a default 0. A field that is present but a string gives 0.
long long number_of(const JsonObject& o, const std::string& key) {
    auto it = o.find(key);
    return it == o.end() ? -1 : it->second.number;
}

std::vector<std::string> types_of(const std::vector<JsonObject>& objects) {
    std::vector<std::string> types;
    for (const JsonObject& o : objects)
        types.push_back(text_of(o, "type"));
    return types;
}

// Takes the arguments by value, so the list used for the text run stays as it was and both runs
// get the same remaining arguments in the same order.
std::vector<std::string> with_json(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    return args;
}

RunOptions threaded(const std::string& dir, int threads) {
    RunOptions o{dir};
    o.env = {"KESTROM_THREADS=" + std::to_string(threads)};
    return o;
}

// Cuts at each terminator and leaves it out. "a\nb\n" and "a\nb" both give a and b, so a missing
// last terminator isn't seen here; a blank line gives an empty entry. The terminator must not be
// empty, or the position would stop moving.
std::vector<std::string> lines_of(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t cut = text.find(end, at);
        if (cut == std::string::npos) cut = text.size();
        lines.push_back(text.substr(at, cut - at));
        at = cut + end.size();
    }
    return lines;
}

// The text report pads paths with blanks to align its columns and the JSON report doesn't, so the
// padding goes before the two are compared.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// What a text report says, line by line, as the JSON objects should say it:
// "module|PATH|5.01|NAME", "library|PATH|1|2".
std::vector<std::string> facts_of_text(const std::string& out) {
    // Lines that match none of the three shapes, such as banners and totals, are passed over.
    // Order and duplicates are kept, so the comparison with facts_of_json also checks the order of
    // the report.
    std::vector<std::string> facts;
    for (const std::string& line : lines_of(out, "\r\n")) {
        // Both markers are 11 characters long, which is the 11 added below to reach the module
        // name. A change in the report's column widths must be made here too, or the lines would
        // be taken for no fact at all.
        std::size_t v501 = line.find(":5.01    : "), v52 = line.find(":     5.2: ");
        std::size_t lib = line.find(": (5.01 OBJs:");
        if (v501 != std::string::npos)
            facts.push_back("module|" + trimmed(line.substr(0, v501)) + "|5.01|" +
                            line.substr(v501 + 11));
        else if (v52 != std::string::npos)
            facts.push_back("module|" + trimmed(line.substr(0, v52)) + "|5.2|" +
                            line.substr(v52 + 11));
        else if (lib != std::string::npos) {
            // The counts stand between fixed labels and a closing parenthesis: 13 is the length of
            // ": (5.01 OBJs:" and 10 that of "(5.2 OBJs:". The search for the second label starts
            // at the first, so a path that holds similar text earlier in the line does no harm.
            std::size_t close = line.find(')', lib), at52 = line.find("(5.2 OBJs:", lib);
            facts.push_back("library|" + trimmed(line.substr(0, lib)) + "|" +
                            line.substr(lib + 13, close - lib - 13) + "|" +
                            line.substr(at52 + 10, line.find(')', at52) - at52 - 10));
        }
    }
    return facts;
}

// Builds the very strings facts_of_text builds, so the two lists can be compared whole. A library
// without one of its counts gives -1 here and so differs from the text.
std::vector<std::string> facts_of_json(const std::vector<JsonObject>& objects) {
    std::vector<std::string> facts;
    for (const JsonObject& o : objects) {
        std::string type = text_of(o, "type");
        if (type == "module")
            facts.push_back("module|" + text_of(o, "dos_path") + "|" + text_of(o, "version") + "|" +
                            text_of(o, "module"));
        else if (type == "library")
            facts.push_back("library|" + text_of(o, "dos_path") + "|" +
                            std::to_string(number_of(o, "count_501")) + "|" +
                            std::to_string(number_of(o, "count_52")));
    }
    return facts;
}

// The report's own lines that tell a diagnostic, in the report's order.
std::vector<std::string> diagnostics_of_text(const RunResult& r) {
    // Standard error comes first and is cut at the platform's line ending, while the report on
    // standard output is cut at CR LF. The caller uses just the number of lines, to hold it
    // against the number of diagnostic objects.
    std::vector<std::string> lines = lines_of(r.err, eol());
    for (const std::string& line : lines_of(r.out, "\r\n"))
        if (line.rfind("ERROR:", 0) == 0 || line == "FREAD failed" || line == "FSEEK failed")
            lines.push_back(line);
    return lines;
}

// Counts by exclusion: whatever is not one of the four ordinary types is a diagnostic. A new kind
// of diagnostic is counted without a change here, but a new ordinary type has to be added to the
// list.
std::size_t diagnostics_of_json(const std::vector<JsonObject>& objects) {
    std::size_t n = 0;
    for (const JsonObject& o : objects) {
        std::string type = text_of(o, "type");
        n += type != "module" && type != "library" && type != "batch" && type != "summary";
    }
    return n;
}

// A tree as a project keeps it: objects at the top and below, libraries
// beside them, a directory that cannot be opened (as nobody would meet it),
// a 5.3 library, and files named in lower case.
void make_tree(const Sandbox& box) {
    // Parents stand before their children, because each call makes one directory.
    for (const char* dir : {"aaa", "src", "src/sub", "src/sub/deeper", "src/LIB", "lib", ".git"})
        box.mkdir(dir);
    struct {
        const char* path;
        const char* module;
        const char* marker;
    } files[] = {
        {"MAIN.OBJ", "MAIN", "CLIPPER501"},
        {"util.obj", "UTIL", "CLIPPER520"},
        {"aaa/Q.OBJ", "Q", "CLIPPER501"},
        {"src/zed.obj", "ZED", "CLIPPER520"},
        {"src/A.OBJ", "A", "CLIPPER501"},
        {"src/sub/DEEP.OBJ", "DEEP", "CLIPPER501"},
        {"src/sub/deeper/x.obj", "X", "CLIPPER520"},
        {"src/LIB/T.LIB", "T", "CLIPPER501"},
        {"lib/tools.lib", "TOOLS", "CLIPPER520"},
        {"lib/NEW.LIB", "NEW", "CLIPPER530"},
        {".git/G.OBJ", "G", "CLIPPER501"},
    };
    for (const auto& f : files)
        box.write(f.path, object(f.module, f.marker));
    // A library with both versions: one 5.01 object and two 5.2 objects, so its two counts differ
    // and a swap of them would show.
    box.write("lib/BOTH.LIB", cat({object("ONE", "CLIPPER501"), object("TWO", "CLIPPER520"),
                                   object("THREE", "CLIPPER520")}));
}
} // namespace

TEST(Json, SameFactsAsTheTextReportWithOneAndEightThreads) {
    Sandbox box;
    make_tree(box);
    const std::vector<std::vector<std::string>> runs = {
        {"/S", "*.OBJ"},
        {"*.OBJ;*.LIB", "/s"},
        {"*.LIB;*.OBJ", "/S", "/BAT"},
        {host_dirs("src/*.OBJ"), "-r"},
        {"*.OBJ;NOPE.OBJ"},
        {host_dirs("lib/*.LIB;MAIN.OBJ")},
    };
    // Each set of arguments runs four times: as text and as JSON, with one thread and with eight.
    // The text run serves as the expected result, so the test needs no list of which files each
    // pattern should find.
    for (const auto& args : runs) {
        std::string what = args[0] + (args.size() > 1 ? " " + args[1] : "");
        std::vector<std::string> first;
        for (int threads : {1, 8}) {
            // RECOMP.BAT is removed before either run. One left by the run before would be an
            // existing batch file to the next, which changes the diagnostics, and the two runs
            // must start from the same state.
            unlink(box.path("RECOMP.BAT").c_str());
            RunResult text = run_kestrom(args, threaded(box.dir, threads));
            std::string batch = box.exists("RECOMP.BAT") ? box.read("RECOMP.BAT") : "";
            unlink(box.path("RECOMP.BAT").c_str());
            RunResult json = run_kestrom(with_json(args), threaded(box.dir, threads));
            expect_python_parses(box, json.out);
            std::vector<JsonObject> objects = objects_of(json.out);
            ASSERT_FALSE(objects.empty()) << what;
            EXPECT_EQ(facts_of_json(objects), facts_of_text(text.out)) << what;
            EXPECT_EQ(json.err, text.err) << what;
            EXPECT_EQ(json.status, text.status) << what;
            EXPECT_EQ(diagnostics_of_json(objects), diagnostics_of_text(text).size()) << what;
            // A text run that wrote no batch file leaves the string empty, and then there is
            // nothing to compare.
            if (!batch.empty()) {
                EXPECT_EQ(box.read("RECOMP.BAT"), batch) << what;
            }
            // Each module's host path names the very file, as it is spelt.
            long long files = 0, m501 = 0, m52 = 0;
            std::string last_path;
            for (const JsonObject& o : objects) {
                if (text_of(o, "type") != "module") continue;
                const std::string path = text_of(o, "path");
                std::string posix = path;
                for (char& c : posix)
                    if (c == '\\') c = '/';
                EXPECT_EQ(access(box.path(posix).c_str(), R_OK), 0) << path;
                // The report's path: the pattern's directory as typed, the rest in capitals.
                std::string upper = path, dos = text_of(o, "dos_path");
                for (std::string* t : {&upper, &dos})
                    for (char& c : *t)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                EXPECT_EQ(upper, dos);
                // Counts changes of path, since the modules of one file come one after another.
                // Files without a 5.01 or 5.2 module, such as lib/NEW.LIB, have no module object,
                // so the summary's count may be larger and is compared with GE below.
                files += path != last_path;
                last_path = path;
                ++(text_of(o, "version") == "5.01" ? m501 : m52);
            }
            const JsonObject& summary = objects.back();
            EXPECT_EQ(text_of(summary, "type"), "summary") << what;
            EXPECT_EQ(number_of(summary, "format"), 1) << what;
            EXPECT_EQ(number_of(summary, "modules_501"), m501) << what;
            EXPECT_EQ(number_of(summary, "modules_52"), m52) << what;
            EXPECT_GE(number_of(summary, "files"), files) << what;
            EXPECT_EQ(number_of(summary, "status"), json.status) << what;
            // One thread or eight: the same bytes.
            std::vector<std::string> lines = lines_of(json.out, "\n");
            // The run with one thread comes first and fills the list; the run with eight is held
            // against it, line by line, so a difference in order shows as well as one in content.
            if (first.empty())
                first = lines;
            else
                EXPECT_EQ(lines, first) << what;
        }
    }
}

namespace {
// A field as the table gives it: strings as they are, numbers in decimal,
// flags as true/false, lists joined by ','.
std::string shown(const JsonValue& v) {
    // The text of a JsonValue is filled just for strings and bytes, so the other kinds need their
    // own form. The default covers both of those, which means a comparison through here doesn't
    // tell plain text from base64.
    switch (v.kind) {
    case JsonValue::Kind::number:
        return std::to_string(v.number);
    case JsonValue::Kind::flag:
        return v.flag ? "true" : "false";
    case JsonValue::Kind::list: {
        std::string out;
        for (const std::string& item : v.items)
            out += (out.empty() ? "" : ",") + item;
        return out;
    }
    default:
        return v.text;
    }
}

// The first object of the type holds each field as given ("type.field=value").
void expect_fields(const std::vector<JsonObject>& objects, const std::vector<std::string>& fields,
                   const std::string& what) {
    for (const std::string& f : fields) {
        // The first dot and the first '=' divide the field, so the value may hold more of either.
        // In "no_match.specification=NOPE.OBJ" the dot is at 8 and the '=' at 22, which leaves 22
        // - 8 - 1 = 13 characters for the key.
        std::size_t dot = f.find('.'), eq = f.find('=');
        std::string type = f.substr(0, dot), key = f.substr(dot + 1, eq - dot - 1);
        const JsonObject* found = nullptr;
        for (const JsonObject& o : objects)
            if (text_of(o, "type") == type && found == nullptr) found = &o;
        // In a helper a fatal assertion returns from the helper alone: the remaining fields of
        // this case are skipped, but the calling test goes on with its next checks.
        ASSERT_NE(found, nullptr) << what << ": no " << type;
        auto it = found->find(key);
        ASSERT_NE(it, found->end()) << what << ": no " << f;
        EXPECT_EQ(type + "." + key + "=" + shown(it->second), f) << what;
    }
}

// The given list replaces the environment entries already in o, so a caller that also wants a
// thread count has to put it in env. The ASan option lets a sanitized tool start although another
// library is loaded ahead of its runtime.
RunOptions preloaded(RunOptions o, std::vector<std::string> env,
                     const char* preload = FAULT_PRELOAD) {
    env.push_back(std::string("LD_PRELOAD=") + preload);
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    o.env = std::move(env);
    return o;
}

// Root reads every directory: the run is made as nobody, with a copy of the
// tool that nobody may run wherever the build lies.
void as_nobody(const Sandbox& box, RunOptions& o) {
    // Another user is already bound by the permissions, so the run needs no change.
    if (geteuid() != 0) return;
    ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "setpriv is needed to run as nobody";
    // The numeric ids need no account of that name, and clearing the groups matters because root's
    // supplementary groups could otherwise still grant access.
    o.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    o.tool = box.path("kestrom");
    std::ifstream f(kestrom_path(), std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    box.write_text("kestrom", bytes.str());
    // The execute bits have to be set after the write, since a file made by writing its bytes
    // isn't executable.
    chmod(o.tool.c_str(), 0755);
}

// One row of the table. setup fills a fresh sandbox and may change the run's options; types is the
// complete sequence of objects expected, in order, while fields names just the values worth
// checking. posix_only rows are passed over for the Windows build.
struct DiagnosticCase {
    const char* what;
    bool posix_only;
    std::function<void(const Sandbox&, RunOptions&)> setup;
    std::vector<std::string> args;
    std::vector<std::string> types;
    std::vector<std::string> fields;
    int status;
};
} // namespace

TEST(Json, OneObjectForEachDiagnostic) {
    const auto none = [](const Sandbox&, RunOptions&) {};
    const auto two = [](const Sandbox& b, RunOptions&) {
        b.write("A.OBJ", object("A", "CLIPPER501"));
        b.write("C.OBJ", object("C", "CLIPPER520"));
    };
    const DiagnosticCase cases[] = {
        {"a name that matched nothing",
         false,
         none,
         {"NOPE"},
         {"no_match", "summary"},
         {"no_match.specification=NOPE.OBJ", "no_match.read_only=0"},
         0},
        {"a literal of a list that matched nothing",
         false,
         two,
         {"*.OBJ;NOPE.OBJ"},
         {"module", "module", "no_match", "summary"},
         {"no_match.specification=NOPE.OBJ", "summary.files=2"},
         0},
        {"read-only files passed over",
         true,
         [](const Sandbox& b, RunOptions&) {
             b.write("A.OBJ", object("A", "CLIPPER501"));
             b.write("R.OBJ", object("R", "CLIPPER501"));
             // Mode 0444 takes away every write permission. The file is then expected to be
             // counted in a read_only object and to give no module, so modules_501 stays at 1.
             chmod(b.path("R.OBJ").c_str(), 0444);
         },
         {"*.OBJ"},
         {"module", "read_only", "summary"},
         {"read_only.count=1", "summary.modules_501=1"},
         0},
        {"a read that fails, and the name it cost",
         true,
         [](const Sandbox& b, RunOptions& o) {
             // The name record lies 300 KB before the marker. The injected failure costs B.OBJ its
             // name, so it yields two diagnostics and no module, while C.OBJ after it is still
             // reported and both count as files.
             b.write("B.OBJ", cat({theadr("FAR"), filler(300 * 1024), bytes("CLIPPER501")}));
             b.write("C.OBJ", object("C", "CLIPPER520"));
             o = preloaded(o, {"FAULT_PREAD_BACKWARD=1", "FAULT_PREAD_MODE=fail"});
         },
         {"B.OBJ;C.OBJ"},
         {"read_failed", "could_not_read", "module", "summary"},
         {"read_failed.path=B.OBJ", "read_failed.dos_path=B.OBJ", "could_not_read.path=B.OBJ",
          "could_not_read.reason=Input/output error", "summary.files=2", "summary.status=1"},
         1},
        {"a file that cannot be opened ends the run",
         true,
         [](const Sandbox& b, RunOptions& o) {
             // The failing file stands between two good ones: A.OBJ is reported before it, and the
             // absence of a module for C.OBJ shows that the run ended there. The batch object then
             // tells of one line but of no written file.
             b.write("A.OBJ", object("A", "CLIPPER501"));
             b.write("b.obj", object("B", "CLIPPER501"));
             b.write("C.OBJ", object("C", "CLIPPER501"));
             o = preloaded(o, {"FAULT_OPEN_GONE=b.obj"});
         },
         {"*.OBJ", "/BAT"},
         {"module", "could_not_open", "batch", "summary"},
         {"could_not_open.path=b.obj", "could_not_open.dos_path=B.OBJ", "batch.written=false",
          "batch.lines=1", "summary.status=1"},
         1},
        {"a batch file that cannot be created",
         true,
         [](const Sandbox& b, RunOptions&) {
             b.write("A.OBJ", object("A", "CLIPPER501"));
             // A link that points to nothing: the name is taken, yet following it finds no file.
             // The run is expected to say could_not_create, still report A.OBJ and end with status
             // 1.
             symlink("nowhere", b.path("RECOMP.BAT").c_str());
         },
         {"A.OBJ", "/BAT"},
         {"could_not_create", "module", "batch", "summary"},
         {"could_not_create.name=RECOMP.BAT", "batch.written=false", "batch.lines=0"},
         1},
        {"a batch file that cannot be written",
         true,
         [two](const Sandbox& b, RunOptions& o) {
             two(b, o);
             b.write("MAIN.OBJ", object("MAIN", "CLIPPER501"));
             o.file_size_limit = 100;
         },
         {"*.OBJ", "/BAT"},
         {"could_not_write", "module", "module", "module", "batch", "summary"},
         {"could_not_write.name=RECOMP.BAT", "batch.written=false", "batch.lines=0"},
         1},
        {"a name the batch file cannot hold",
         false,
         [](const Sandbox& b, RunOptions&) {
             // Nine characters before the dot are one more than a DOS 8.3 name may have. The
             // module is still reported, but the batch file gets no line for it and the status
             // becomes 1.
             b.write("CUSTOMER1.OBJ", object("CUST", "CLIPPER501"));
         },
         {"*.OBJ", "/BAT"},
         {"unsafe_name", "module", "batch", "summary"},
         {"unsafe_name.path=CUSTOMER1.OBJ", "unsafe_name.dos_path=CUSTOMER1.OBJ",
          "batch.written=true", "batch.lines=0"},
         1},
        {"the tool's own output among the files",
         false,
         [two](const Sandbox& b, RunOptions& o) {
             two(b, o);
             // The report is sent into a file the pattern matches. It must be left out of the scan
             // and of the count, hence files=2, and the loop below reads the report from this
             // file.
             o.stdout_path = b.path("Z.OBJ");
         },
         {"*.OBJ"},
         {"module", "module", "own_output", "summary"},
         {"own_output.path=Z.OBJ", "summary.files=2"},
         0},
        {"markers of another version",
         false,
         [](const Sandbox& b, RunOptions&) {
             // The count is of markers and the texts are the distinct ones in order of appearance:
             // 530, 500, 530 gives count 3 but just two texts.
             b.write("NEW.LIB", cat({object("N1", "CLIPPER530"), object("N2", "CLIPPER500"),
                                     object("N3", "CLIPPER530")}));
         },
         {"NEW.LIB"},
         {"library", "other_versions", "summary"},
         {"library.count_501=0", "other_versions.count=3",
          "other_versions.texts=CLIPPER530,CLIPPER500", "other_versions.dos_path=NEW.LIB"},
         0},
        {"no 5.01 object for the batch file",
         false,
         [](const Sandbox& b, RunOptions&) { b.write("C.OBJ", object("C", "CLIPPER520")); },
         {"*.OBJ", "/BAT"},
         {"module", "batch_not_written", "batch", "summary"},
         {"batch_not_written.name=RECOMP.BAT", "batch_not_written.existing=false",
          "batch.written=false", "summary.modules_52=1"},
         0},
        {"an existing batch file is kept",
         false,
         [two](const Sandbox& b, RunOptions& o) {
             two(b, o);
             b.write_text("RECOMP.BAT", "keep\r\n");
         },
         {"*.OBJ", "/BAT"},
         {"batch_kept", "module", "module", "batch", "summary"},
         {"batch_kept.name=RECOMP.BAT", "batch_kept.reason=--json", "batch.written=false"},
         0},
        {"a batch file written over a tree",
         false,
         [](const Sandbox& b, RunOptions&) {
             // Four 5.01 modules in three places: one at the top, two in src and one in src/sub.
             // That gives the batch file's four lines and, beside the starting directory, the two
             // directories expected below.
             b.mkdir("src");
             b.mkdir("src/sub");
             b.write("A.OBJ", object("A", "CLIPPER501"));
             b.write("src/B.OBJ", object("B", "CLIPPER501"));
             b.write("src/D.OBJ", object("D", "CLIPPER501"));
             b.write("src/sub/C.OBJ", object("C", "CLIPPER501"));
         },
         {"/S", "*.OBJ", "/BAT"},
         {"module", "module", "module", "module", "batch", "summary"},
         {"batch.name=RECOMP.BAT", "batch.written=true", "batch.lines=4", "batch.directories=2",
          "module.offset=46", "summary.modules_501=4", "summary.files=4"},
         0},
        {"a directory that cannot be read",
         true,
         [](const Sandbox& b, RunOptions& o) {
             b.mkdir("locked");
             b.write("locked/A.OBJ", object("A", "CLIPPER501"));
             b.write("B.OBJ", object("B", "CLIPPER520"));
             // Mode 0 must come after the file inside is written. The sandbox itself is opened to
             // other users, as the run may be made as nobody and has to enter it.
             chmod(b.path("locked").c_str(), 0);
             chmod(b.dir.c_str(), 0755);
             as_nobody(b, o);
         },
         {"/S", "*.OBJ"},
         {"module", "cannot_read", "summary"},
         {"cannot_read.path=locked", "cannot_read.reason=Permission denied"},
         0},
        {"--check with 5.01 code reported",
         false,
         two,
         {"--check", "*.OBJ"},
         {"module", "module", "summary"},
         {"summary.status=3"},
         3},
        {"an option's value that cannot be taken",
         false,
         none,
         {"--max-depth", "deep"},
         {"bad_value", "summary"},
         {"bad_value.text=--max-depth needs a number: deep", "summary.status=1"},
         1},
        {"a list file that cannot be read",
         true,
         none,
         {"@missing.txt"},
         {"cannot_read_list", "summary"},
         {"cannot_read_list.name=missing.txt", "cannot_read_list.reason=No such file or directory"},
         1},
        {"an unknown option",
         false,
         none,
         {"--bogus"},
         {"unknown_option", "summary"},
         {"unknown_option.option=--bogus", "summary.status=1", "summary.files=0"},
         1},
    };
    for (const DiagnosticCase& c : cases) {
        if (c.posix_only && testing_windows_build()) continue;
        Sandbox box;
        RunOptions o{box.dir};
        c.setup(box, o);
        RunResult r = run_kestrom(with_json(c.args), o);
        // The one case that redirects its report sends it to Z.OBJ; the others leave the path
        // empty and are read from the captured output.
        const std::string out = o.stdout_path.empty() ? r.out : box.read("Z.OBJ");
        expect_python_parses(box, out);
        std::vector<JsonObject> objects = objects_of(out);
        EXPECT_EQ(types_of(objects), c.types) << c.what << "\n" << out << r.err;
        expect_fields(objects, c.fields, c.what);
        EXPECT_EQ(r.status, c.status) << c.what;
        // back() on an empty vector is undefined, so the emptiness check has to stand before the
        // status is read from the last object.
        ASSERT_FALSE(objects.empty()) << c.what;
        EXPECT_EQ(number_of(objects.back(), "status"), r.status) << c.what;
    }
}

TEST(Json, NamesOfAnyBytes) {
    SKIP_ON_WINDOWS("Windows names hold no control bytes and are UTF-16");
    struct Case {
        // Names that are valid UTF-8 must come as strings, control characters included; the others
        // must come as bytes. The invalid ones each break a different rule: C0 AF is '/' in two
        // bytes, ED A0 80 is U+D800, F4 90 80 80 is U+110000, and E2 94 lacks its third byte.
        const char* what;
        std::string name;
        bool as_bytes; // not UTF-8: {"bytes": base64}
    } cases[] = {
        {"a quote", "a\"q.OBJ", false},
        {"a backslash", "b\\s.OBJ", false},
        {"bytes below 32", std::string("c\x01\x1f\n\t\r.OBJ"), false},
        {"byte 127", "d\x7f.OBJ", false},
        {"UTF-8 above 127", "e\xc3\xbc\xe2\x94\x80.OBJ", false},
        {"a byte that is no UTF-8", "f\xff.OBJ", true},
        {"an overlong slash", "g\xc0\xaf.OBJ", true},
        {"a surrogate", "h\xed\xa0\x80.OBJ", true},
        {"past U+10FFFF", "i\xf4\x90\x80\x80.OBJ", true},
        {"cut short", "j\xe2\x94.OBJ", true},
        {"a C1 control", "k\xc2\x9b.OBJ", false},
    };
    Sandbox box;
    for (const Case& c : cases)
        box.write(c.name, object("M", "CLIPPER501"));
    // A recovered module name is the file's own bytes.
    box.write("NAMES.LIB", object("\"\\", "CLIPPER501"));
    RunResult r = run_kestrom({"--json", "*.OBJ"}, {box.dir});
    RunResult lib = run_kestrom({"--json", "NAMES.LIB"}, {box.dir});
    expect_python_parses(box, lib.out);
    std::vector<JsonObject> lib_objects = objects_of(lib.out);
    ASSERT_FALSE(lib_objects.empty()) << lib.out;
    // The parsed name shows that the value survives the round trip; the search in the raw text
    // shows that the quote and the backslash were really escaped.
    EXPECT_EQ(text_of(lib_objects[0], "module"), "\"\\") << lib.out;
    EXPECT_NE(lib.out.find("\"module\":\"\\\"\\\\\""), std::string::npos) << lib.out;
    expect_python_parses(box, r.out);
    std::vector<JsonObject> objects = objects_of(r.out);
    // The map holds pointers into objects, so that vector must not be changed while the map is in
    // use.
    std::map<std::string, const JsonObject*> by_path;
    for (const JsonObject& o : objects)
        if (text_of(o, "type") == "module") by_path[text_of(o, "path")] = &o;
    // Each file holds one module, so the number of distinct paths is the number of cases.
    // NAMES.LIB doesn't match *.OBJ and adds nothing. Two names that decoded to the same path
    // would make the map smaller.
    EXPECT_EQ(by_path.size(), std::size(cases));
    for (const Case& c : cases) {
        ASSERT_EQ(by_path.count(c.name), 1u) << c.what << "\n" << r.out;
        const JsonObject& o = *by_path[c.name];
        const auto bytes = JsonValue::Kind::bytes, string = JsonValue::Kind::string;
        EXPECT_EQ(o.at("path").kind, c.as_bytes ? bytes : string) << c.what;
        EXPECT_EQ(o.at("dos_path").kind, c.as_bytes ? bytes : string) << c.what;
        std::string upper = c.name;
        for (char& ch : upper)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        EXPECT_EQ(text_of(o, "dos_path"), upper) << c.what;
    }
    // Nothing a terminal obeys: every control byte is escaped, C1 controls too.
    for (char ch : r.out)
        EXPECT_TRUE(ch == '\n' || (static_cast<unsigned char>(ch) >= 32 && ch != 127));
    // In UTF-8 the C1 controls U+0080 to U+009F are C2 followed by 80 to 9F. From A0 on the same
    // lead byte stands for printable characters, so the byte after each C2 decides.
    for (std::size_t at = r.out.find('\xc2'); at != std::string::npos;
         at = r.out.find('\xc2', at + 1))
        EXPECT_GE(static_cast<unsigned char>(r.out[at + 1]), 0xA0) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(Json, KeptBatchFileAndNothingElseOnStandardOutput) {
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    box.write_text("RECOMP.BAT", "keep\r\n");
    // The question is never asked, whatever standard input holds.
    RunResult r = run_kestrom({"--json", "*.OBJ", "/BAT"}, {box.dir, "y"});
    EXPECT_EQ(box.read("RECOMP.BAT"), "keep\r\n");
    EXPECT_EQ(r.err,
              "kestrom: RECOMP.BAT exists and was kept: --json; give /Y to overwrite it" + eol());
    EXPECT_EQ(r.status, 0);
    // No banner, no announcement, no question, no closing lines: objects alone.
    EXPECT_EQ(r.out, "{\"type\":\"batch_kept\",\"name\":\"RECOMP.BAT\",\"reason\":\"--json\"}\n"
                     "{\"type\":\"module\",\"path\":\"A.OBJ\",\"dos_path\":\"A.OBJ\",\"module\":"
                     "\"A\",\"version\":\"5.01\",\"offset\":46}\n"
                     "{\"type\":\"batch\",\"name\":\"RECOMP.BAT\",\"written\":false,\"lines\":0,"
                     "\"directories\":0}\n"
                     "{\"type\":\"summary\",\"format\":1,\"files\":1,\"modules_501\":1,"
                     "\"modules_52\":0,\"status\":0}\n");
    // No list given: the prompt is not shown, its empty answer is taken.
    RunResult bare = run_kestrom({"--json"}, {box.dir, "NOPE\n"});
    EXPECT_EQ(types_of(objects_of(bare.out)), (std::vector<std::string>{"module", "summary"}))
        << bare.out;
    // A help screen is for a person, --json or not.
    RunResult help = run_kestrom({"--json", "/?"}, {box.dir});
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    RunResult host_help = run_kestrom({"--help", "--json"}, {box.dir});
    EXPECT_NE(host_help.out.find("   --json               - the report as JSON Lines"),
              std::string::npos)
        << host_help.out;
}

TEST(Json, ListReadAtATerminalIsToldOnBothStreams) {
    SKIP_ON_WINDOWS("a POSIX pseudo-terminal");
    Sandbox box;
    box.write("A.OBJ", object("A", "CLIPPER501"));
    // The script waits until the notice is on the screen, then types a name and Ctrl-D, which ends
    // input at a terminal. The objects are read from a file, so the notice on the screen and the
    // reading_list object can be told apart.
    PtyRun r = run_in_pty({"--json", "-"}, box.dir, {{"standard input", "A.OBJ\n\x04", 100}}, true);
    EXPECT_NE(r.screen.find("kestrom: reading file names from standard input"), std::string::npos)
        << r.screen;
    EXPECT_EQ(types_of(objects_of(r.stdout_file_bytes)),
              (std::vector<std::string>{"reading_list", "module", "summary"}))
        << r.stdout_file_bytes;
    EXPECT_EQ(r.status, 0);
}

TEST(Json, NameOutsideTheOemCodePageIsToldInUtf8) {
    if (!testing_windows_build()) GTEST_SKIP() << "the UTF-16 names of the Windows build";
    Sandbox box;
    // Code page 437 holds none of Ż, ó's neighbours ł and ż: the OEM name is a best fit.
    const std::string name = "\xc5\xbb\xc3\xb3\xc5\x82w.OBJ";
    box.write(name, object("TURTLE", "CLIPPER501"));
    RunResult r = run_kestrom({"--json", "*.OBJ"}, {box.dir});
    expect_python_parses(box, r.out);
    std::vector<JsonObject> objects = objects_of(r.out);
    ASSERT_EQ(types_of(objects), (std::vector<std::string>{"module", "summary"})) << r.out;
    // The host path must come back exact in UTF-8 and as a string, although the code page can't
    // hold it; only the DOS path may differ.
    EXPECT_EQ(text_of(objects[0], "path"), name);
    EXPECT_EQ(objects[0].at("path").kind, JsonValue::Kind::string);
    EXPECT_EQ(text_of(objects[0], "module"), "TURTLE");
    // The report's path is the code page's best fit, told in UTF-8 too.
    EXPECT_NE(text_of(objects[0], "dos_path"), name);
    EXPECT_EQ(objects[0].at("dos_path").kind, JsonValue::Kind::string);
    EXPECT_EQ(r.status, 0);
    // Windows reads the first argument alone as the list: the others are told.
    RunResult extra = run_kestrom({"--json", "*.OBJ", "B.OBJ"}, {box.dir});
    objects = objects_of(extra.out);
    EXPECT_EQ(types_of(objects), (std::vector<std::string>{"extra_argument", "module", "summary"}))
        << extra.out;
    expect_fields(objects, {"extra_argument.argument=B.OBJ"}, "an extra argument");
}

TEST(Json, OutOfMemoryEndsWithItsObjectAndTheSummary) {
    SKIP_ON_WINDOWS("ulimit -v");
#ifdef KESTROM_SANITIZED
    GTEST_SKIP() << "skipped in a sanitizer build: its runtime does not live under ulimit -v";
#endif
    Sandbox box;
    box.mkdir("top");
    box.write("top/A.OBJ", object("A", "CLIPPER501"));
    box.mkdir("top/D");
    // A listing of long names that needs several times the address space the limit leaves.
    const std::string tail(230, 'X');
    for (int i = 0; i < 60000; ++i) {
        const std::string name = box.path("top/D/F" + std::to_string(i) + tail + ".OBJ");
        std::ofstream touch(name);
    }
    for (const char* threads : {"1", "8"}) {
        RunOptions o{box.dir};
        o.env = {std::string("KESTROM_THREADS=") + threads};
        // The limit is in KiB. The last "sh" becomes $0, so the command that follows it is what
        // "$@" expands to. exec puts the tool in the shell's place, so it keeps the limit and its
        // exit status is the one the test sees.
        o.wrapper = {"/bin/sh", "-c", "ulimit -v 20000 && exec \"$@\"", "sh"};
        RunResult r = run_kestrom({"--json", "-r", "top/*.OBJ"}, o);
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_EQ(r.err, "kestrom: out of memory\n") << threads;
        expect_python_parses(box, r.out);
        std::vector<JsonObject> objects = objects_of(r.out);
        // Two objects are needed before size() - 2 below is a valid index; with fewer the unsigned
        // subtraction would wrap.
        ASSERT_GE(objects.size(), 2u) << threads << r.out;
        EXPECT_EQ(text_of(objects[objects.size() - 2], "type"), "out_of_memory") << r.out;
        const JsonObject& summary = objects.back();
        EXPECT_EQ(text_of(summary, "type"), "summary") << r.out;
        EXPECT_EQ(number_of(summary, "status"), 1);
        // The counts are the objects' before it.
        long long modules = 0;
        for (const JsonObject& obj : objects)
            modules += text_of(obj, "type") == "module";
        EXPECT_EQ(number_of(summary, "modules_501") + number_of(summary, "modules_52"), modules);
    }
}

TEST(Json, OutOfMemoryInTheMiddleOfALibraryCountsItsModulesSoFar) {
    SKIP_ON_WINDOWS("an interposed malloc");
    SKIP_UNDER_SANITIZER("the sanitizer's allocator is not the one that fails");
    Sandbox box;
    // Tens of blocks of module objects: memory runs out after the second.
    std::vector<omf::Bytes> modules;
    for (int i = 0; i < 20000; ++i)
        modules.push_back(object("M" + std::to_string(i), "CLIPPER501"));
    // A library here is the plain concatenation of its modules' bytes, large enough that its
    // report takes more than the two writes after which allocation fails.
    omf::Bytes library;
    for (const omf::Bytes& m : modules)
        library.insert(library.end(), m.begin(), m.end());
    box.write("BIG.LIB", library);
    box.write("Z.OBJ", object("Z", "CLIPPER520"));
    for (int threads : {1, 8}) {
        RunOptions o =
            preloaded(RunOptions{box.dir},
                      {"FAULT_MALLOC_AFTER_WRITES=2", "KESTROM_THREADS=" + std::to_string(threads)},
                      MALLOC_PRELOAD);
        // A file takes every write at once: the end never finds it full.
        o.stdout_path = box.path("out.jsonl");
        RunResult r = run_kestrom({"--json", "BIG.LIB;Z.OBJ"}, o);
        r.out = box.read("out.jsonl");
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_EQ(r.err, "kestrom: out of memory\n") << threads;
        expect_python_parses(box, r.out);
        std::vector<JsonObject> objects = objects_of(r.out);
        // At least one module, the out_of_memory object and the summary.
        ASSERT_GE(objects.size(), 3u) << threads;
        long long modules_out = 0, libraries = 0;
        for (const JsonObject& obj : objects) {
            modules_out += text_of(obj, "type") == "module";
            libraries += text_of(obj, "type") == "library";
        }
        // The library object would follow its modules, so its absence shows that the run was cut
        // inside BIG.LIB. For the same reason the summary counts no file, and Z.OBJ, the one 5.2
        // object, is not reached.
        EXPECT_EQ(libraries, 0) << threads << ": the library's report was not cut";
        EXPECT_GT(modules_out, 0) << threads;
        EXPECT_EQ(text_of(objects[objects.size() - 2], "type"), "out_of_memory") << threads;
        const JsonObject& summary = objects.back();
        EXPECT_EQ(text_of(summary, "type"), "summary") << threads;
        EXPECT_EQ(number_of(summary, "modules_501"), modules_out) << threads;
        EXPECT_EQ(number_of(summary, "modules_52"), 0) << threads;
        EXPECT_EQ(number_of(summary, "files"), 0) << threads;
        EXPECT_EQ(number_of(summary, "status"), 1) << threads;
    }
}

TEST(Json, OutOfMemoryWhileTheReaderIsSlowEndsTheRunWithWholeLines) {
    SKIP_ON_WINDOWS("an interposed malloc and a FIFO");
    SKIP_UNDER_SANITIZER("the sanitizer's allocator is not the one that fails");
    cpu_set_t cpus;
    // Counts the processors this process may use, not those of the machine. With one, a worker can
    // hardly be allocating at the moment the output waits.
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
        GTEST_SKIP() << "no worker thread runs out of memory while the output waits";
    Sandbox box;
    // Far more report than the FIFO holds, from many directories that the
    // workers list ahead while the output waits.
    omf::Bytes file;
    // Twenty modules in each of 50 files in 100 directories make 100,000 module objects. At more
    // than 90 bytes each that is over 9 MB, while a Linux pipe holds 64 KiB by default.
    for (int m = 0; m < 20; ++m) {
        omf::Bytes one = object("M" + std::to_string(m), "CLIPPER501");
        file.insert(file.end(), one.begin(), one.end());
    }
    for (int d = 0; d < 100; ++d) {
        const std::string dir = "d" + std::to_string(d);
        box.mkdir(dir);
        for (int i = 0; i < 50; ++i)
            box.write(dir + "/F" + std::to_string(i) + ".OBJ", file);
    }
    const std::string fifo = box.path("report.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunOptions o = preloaded(RunOptions{box.dir},
                             {"FAULT_MALLOC_AT_FULL_PIPE=1", "KESTROM_THREADS=8"}, MALLOC_PRELOAD);
    o.stdout_path = fifo;
    o.stdin_null = true;
    // Memory runs out on a worker while the output waits, when a worker
    // allocates then: a run where none did waits for its reader, as it should,
    // asleep, and is tried again.
    int status = -1;
    std::string out;
    for (int attempt = 0; attempt < 5 && status < 0; ++attempt) {
        SpawnedRun run = spawn_kestrom({"--json", "/S", "*.OBJ"}, o, box.path("err.txt"));
        close(run.stdin_fd);
        // Opening a FIFO for reading waits until somebody opens it for writing, so the run has to
        // be started first. Nothing is read yet, which is what lets the FIFO fill up.
        int reader = open(fifo.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        // The reader is slow: the run's write finds the FIFO full and memory
        // runs out. The run ends all the same, with nobody reading: it must not
        // wait for the reader, nor spin. A hang guard, not a measure of time.
        status = wait_for_exit(run.pid, 10000);
        int running = 0;
        // A run that has not ended is looked at 20 times, 50 ms apart, for about a second. One
        // asleep on the full FIFO is seldom in state R, one that spins nearly always is; the limit
        // of 10 lies between. A run that has ended skips the loop and leaves the count at 0.
        for (int i = 0; status < 0 && i < 20; ++i, usleep(50 * 1000))
            running += process_state(run.pid) == 'R';
        if (status < 0) {
            kill(run.pid, SIGKILL);
            // Waits for the killed process too, so that it is gone before the next attempt opens
            // the same FIFO.
            wait_for_exit(run.pid, 5000);
        }
        out.clear();
        char buf[65536];
        // Nothing more will be written by now, so the descriptor is made non-blocking: the loop
        // takes what the FIFO still holds and stops when it is empty instead of waiting.
        fcntl(reader, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        // Closed before the assertion, which may leave the test, so the descriptor is released
        // either way.
        close(reader);
        ASSERT_LT(running, 10) << "the run spins at its end while the reader is slow";
    }
    if (status < 0) GTEST_SKIP() << "no worker ran out of memory while the output waited";
    ASSERT_EQ(status, 1);
    EXPECT_EQ(box.read("err.txt"), "kestrom: out of memory\n");
    // What went out is the report's beginning, cut where the reader was found
    // slow: every whole line an object, the last lines whole if they came.
    const std::size_t whole = out.rfind('\n') + 1;
    expect_python_parses(box, out.substr(0, whole));
    std::vector<JsonObject> objects = objects_of(out.substr(0, whole));
    // The last two objects may be out_of_memory and the summary, if they got through, so they are
    // left out. Adding 2 to i instead of taking 2 from size() keeps the test right when there are
    // fewer than two objects.
    for (std::size_t i = 0; i + 2 < objects.size(); ++i)
        EXPECT_EQ(text_of(objects[i], "type"), "module") << i;
}
