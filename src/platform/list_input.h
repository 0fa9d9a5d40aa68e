#pragma once
// Lists of file names read whole: from a file the command line names, or from
// standard input.

#include <string>
#include <string_view>

// What a list's read gave: its bytes, or why it could not be read.
struct ListText {
    bool read = false;
    std::string text;   // on Windows a UTF-16 list (byte order mark first) in the OEM code page
    std::string reason; // when not read: the host's reason
};

// Reads the whole file the DOS-view name names.
ListText read_list_file(std::string_view name);

// Reads standard input to its end.
ListText read_list_input();

// What standard input is to a list: bytes to read, a terminal where a user
// types it, or a terminal that a pipeline holds (standard output a pipe), where
// a pager takes the keys and nothing may be read.
enum class ListInput { bytes, terminal, pipeline_terminal };
ListInput list_input_kind();
