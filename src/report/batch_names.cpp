#include "report/batch_names.h"

#include "platform/paths.h"

bool is_safe_batch_name(std::string_view name) {
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        bool digit = b >= '0' && b <= '9';
        bool plain_punct = std::string_view("!#$'-@_`{}~").find(c) != std::string_view::npos;
        if (!letter && !digit && b < 128 && !plain_punct) return false;
    }
    return true;
}

bool names_whole_file(std::string_view entry_name, std::string_view base) {
    return entry_name.substr(0, entry_name.rfind('.')) == base;
}

bool has_dos_bytes(std::string_view name) {
    // A host's own bytes above 127 (UTF-8 on POSIX) are no DOS name: DOS shows
    // them as other characters and finds no such file.
    if (host_name_bytes() == HostNameBytes::dos_code_page) return true;
    for (char c : name)
        if (static_cast<unsigned char>(c) > 127) return false;
    return true;
}

bool is_dos_directory_name(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view stem = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string_view::npos && extension.empty()) return false;
    // A CD that DOS cannot follow would leave every later line of the batch
    // file one directory off.
    return has_dos_bytes(name) && is_safe_batch_name(stem) && is_safe_batch_name(extension);
}
