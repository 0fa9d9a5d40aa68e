// Writes the demonstration objects and library of examples/ into a directory.
#include <cstdio>
#include <string>

#include "omf_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    omf::Module main_prg{"MAIN", 501, 24, {"MAIN"}, true, false, 1800, 2, 11};
    omf::Module util{"UTIL", 520, 12, {"UTIL", "CENTRE"}, true, false, 900, 1, 12};
    // A large module: its header lies about 6 KiB before its marker.
    omf::Module report{"REPORT.PRG", 501, 560, {"REPORT", "RPTHEAD", "RPTLINE"}, true, false,
                       4000,         6,   13};
    omf::Module lib_modules[] = {
        {"ACCOUNTS.PRG", 520, 30, {"ACCOUNTS"}, true, false, 2500, 3, 21},
        {"BROWSE", 520, 18, {"BROWSE", "BRWKEYS"}, false, false, 1600, 2, 22},
        {"LEDGER.PRG", 501, 40, {"LEDGER"}, false, false, 3000, 4, 23},
        {"PRINTER", 520, 10, {"PRINTER"}, true, false, 700, 1, 24},
        {"KEYS.C", 520, 4, {"_KEYSTATE"}, false, true, 300, 0, 25},
    };
    // A library compiled by Clipper 5.3: the report has no line for its
    // modules, so a line on standard error tells them.
    omf::Module screen_modules[] = {
        {"WINDOWS.PRG", 530, 26, {"WOPEN", "WCLOSE", "WSELECT"}, true, false, 1400, 2, 31},
        {"MENUS.PRG", 530, 20, {"MENUBAR", "MENUPICK"}, false, false, 1200, 2, 32},
        {"COLOURS", 530, 8, {"SETCOLOURS"}, true, false, 500, 1, 33},
        {"SHADOWS", 530, 10, {"SHADOW"}, false, false, 600, 1, 34},
        {"MOUSE.C", 530, 4, {"_MOUSEPOS"}, false, true, 300, 0, 35},
        {"PICKLIST", 530, 16, {"PICKLIST"}, true, false, 900, 2, 36},
    };
    bool ok = omf::write_file(dir + "/MAIN.OBJ", omf::module(main_prg)) &&
              omf::write_file(dir + "/UTIL.OBJ", omf::module(util)) &&
              omf::write_file(dir + "/REPORT.OBJ", omf::module(report)) &&
              omf::write_file(dir + "/TOOLS.LIB",
                              omf::library({std::begin(lib_modules), std::end(lib_modules)})) &&
              omf::write_file(dir + "/SCREEN.LIB",
                              omf::library({std::begin(screen_modules), std::end(screen_modules)}));
    if (!ok) {
        std::fprintf(stderr, "make_examples: could not write to %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
