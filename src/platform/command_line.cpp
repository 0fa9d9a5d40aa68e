/*
 * Keeps the command tail as raw text beside the arguments split from it. A raw tail is split when
 * args() is first asked for the list; words that come already split are kept as they are and
 * joined to form the tail. split_done tells whether the list matches the tail.
 */
#include "platform/command_line.h"

#include "platform/command_line_host.h"
#include "platform/text.h"

std::vector<std::string> split_tail(std::string_view tail) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = tail.size();
    while (true) {
        while (i < n && (tail[i] == ' ' || tail[i] == '\t'))
            ++i;
        if (i >= n) break;
        std::string word;
        // A quote counts only at the start of a word: "a b" in quotes is one argument, but x"a b"
        // gives x"a and b". An unclosed quote runs to the end, and an empty pair gives an empty
        // argument.
        if (tail[i] == '"') {
            ++i;
            while (i < n && tail[i] != '"')
                word += tail[i++];
            if (i < n) ++i; // the closing quote; what follows starts a new argument
        } else {
            while (i < n && tail[i] != ' ' && tail[i] != '\t')
                word += tail[i++];
        }
        args.push_back(std::move(word));
    }
    return args;
}

std::string option_value_in(const std::vector<std::string>& args, std::string_view prefix) {
    // Searched from the end so that the last one wins: with prefix /o, the arguments /o1 /o2 give
    // 2. An option with nothing after its prefix gives the same empty text as a missing one.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        const std::string& arg = *it;
        if (arg.size() < prefix.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < prefix.size() && same; ++i)
            same = upper_byte(static_cast<unsigned char>(arg[i])) ==
                   upper_byte(static_cast<unsigned char>(prefix[i]));
        if (same) return arg.substr(prefix.size());
    }
    return {};
}

std::string join_tail(const std::vector<std::string>& words) {
    std::string tail;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) tail += ' ';
        const std::string& w = words[i];
        if (w.empty() || w.find_first_of(" \t") != std::string::npos)
            tail += '"' + w + '"';
        else
            tail += w;
    }
    return tail;
}

namespace {
std::string raw_tail;
std::vector<std::string> split_args;
bool split_done = false;

const std::vector<std::string>& args() {
    if (!split_done) {
        split_args = split_tail(raw_tail);
        split_done = true;
    }
    return split_args;
}
} // namespace

void set_command_tail(std::string tail) {
    raw_tail = std::move(tail);
    // Without this, args() would go on giving the words of the former tail.
    split_done = false;
}

void set_arguments(std::vector<std::string> words) {
    // The tail is joined first, because the move below takes the words away.
    raw_tail = join_tail(words);
    split_args = std::move(words);
    split_done = true;
}

int arg_count() {
    return static_cast<int>(args().size());
}

std::string arg_text(int n) {
    const auto& a = args();
    if (n < 1 || static_cast<std::size_t>(n) > a.size()) return {};
    return a[static_cast<std::size_t>(n) - 1];
}

std::string command_tail() {
    return std::string(skip_blanks(raw_tail));
}
