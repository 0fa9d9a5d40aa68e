#include "driver/spec_list.h"

#include <algorithm>

#include "platform/text.h"

bool is_batch_word(std::string_view arg, SwitchRule rule) {
    const std::string upper = upper_copy(arg);
    auto begins = [&](std::string_view prefix) { return upper.rfind(prefix, 0) == 0; };
    if (begins("/BAT:") || begins("/B:")) return true;
    if (!begins("/BAT")) return false;
    return rule == SwitchRule::anywhere || std::count(upper.begin(), upper.end(), '/') == 1;
}

std::vector<std::string> list_lines(std::string_view text, ListEnd end) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const char stop = end == ListEnd::nul ? '\0' : '\n';
    std::vector<std::string> specs;
    while (!text.empty()) {
        const std::size_t cut = std::min(text.find(stop), text.size());
        std::string_view line = text.substr(0, cut);
        text.remove_prefix(std::min(cut + 1, text.size()));
        if (end == ListEnd::line && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.empty()) specs.push_back(with_default_extension(std::string(line)));
    }
    return specs;
}

namespace {
enum class Word { first, later };

struct Gathering {
    const HostWords& words;
    const ListSources& sources;
    SpecList list;
    std::vector<std::string> pieces;    // the list's first pieces, as the run used them
    std::size_t more_pieces = 0;        // and how many came after those
    std::vector<std::string> read_from; // the lists read, as named, for an empty list's note
};

// A list of thousands of names is told by its first few.
constexpr std::size_t pieces_told = 10;

void add_piece(Gathering& g, const std::string& piece) {
    if (g.pieces.size() < pieces_told)
        g.pieces.push_back(piece);
    else
        ++g.more_pieces;
}

bool is_list_word(std::string_view arg) {
    return arg == "-" || (arg.size() > 1 && arg[0] == '@');
}

// A list from standard input or a file; false when it could not be read.
bool read_list(Gathering& g, std::string_view arg) {
    const bool input = arg == "-";
    const std::string name = input ? "standard input" : std::string(arg.substr(1));
    ListText read = input ? g.sources.read_input() : g.sources.read_file(name);
    if (!read.read) {
        g.list.unread = name + ": " + read.reason;
        return false;
    }
    g.list.from_input = g.list.from_input || input;
    g.read_from.push_back(name);
    for (std::string& spec : list_lines(read.text, g.words.switches.list_end)) {
        add_piece(g, spec);
        g.list.specs.push_back(std::move(spec));
    }
    return true;
}

// The first argument as DOS reads it: a list split at ';', ',' and
// blanks. An expanded wildcard gives the name of a file as it stands.
void add_first(Gathering& g, const std::string& arg) {
    if (g.sources.shell == ShellWildcards::expanded_by_shell &&
        arg.find_first_of(" ;,") != std::string::npos && g.sources.file_exists(arg)) {
        add_piece(g, arg);
        g.list.specs.push_back(arg);
        return;
    }
    const std::string used = with_default_extension(arg);
    add_piece(g, used);
    for (std::string& spec : split_spec_list(used, g.sources.dir_exists))
        g.list.specs.push_back(std::move(spec));
}

// One argument in its place; false when a list could not be read.
bool add_argument(Gathering& g, const std::string& arg, std::size_t at, Word word) {
    const bool before_names = at < g.words.names_from;
    if (before_names && is_list_word(arg)) return read_list(g, arg);
    if (word == Word::first) {
        add_first(g, arg);
    } else if (is_batch_word(arg, g.sources.rule)) {
        // Read by the batch options.
    } else if (g.sources.shell == ShellWildcards::expanded_by_shell) {
        g.list.specs.push_back(with_default_extension(arg));
        add_piece(g, g.list.specs.back());
    } else if (arg.empty() || arg[0] != '/') {
        g.list.stray.push_back(arg);
    }
    return true;
}

std::string list_text(const Gathering& g) {
    std::string text;
    for (const std::string& piece : g.pieces)
        text += (text.empty() ? "" : " ") + piece;
    if (g.more_pieces > 0) text += " and " + std::to_string(g.more_pieces) + " more";
    if (!g.list.specs.empty() || g.read_from.empty()) return text;
    text = "(an empty list: ";
    for (std::size_t i = 0; i < g.read_from.size(); ++i)
        text += (i > 0 ? ", " : "") + g.read_from[i];
    return text + ")";
}
} // namespace

SpecList gather_specs(const HostWords& words, const ListSources& sources) {
    Gathering g{words, sources, {}, {}, 0, {}};
    const std::vector<std::string>& args = words.args;
    if (args.empty()) {
        g.list.prompt = true;
        return g.list;
    }
    std::size_t first = 0;
    // Walking, a batch switch first is no list: the next word that is no
    // switch is, and with none the whole of the current directory's tree.
    if (words.switches.walk == Walk::below_too)
        while (first < args.size() && is_batch_word(args[first], sources.rule))
            ++first;
    if (first == args.size()) {
        add_piece(g, "*.OBJ");
        g.list.specs.push_back("*.OBJ");
    }
    for (std::size_t i = first; i < args.size(); ++i)
        if (!add_argument(g, args[i], i, i == first ? Word::first : Word::later)) return g.list;
    g.list.text = list_text(g);
    return g.list;
}
