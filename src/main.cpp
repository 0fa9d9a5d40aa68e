/*
 * Runs the three start calls before kestrom_main, whose result console_finish turns into the exit
 * code.
 */
#include "driver/kestrom.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    text_start();
    command_line_start(argc, argv);
    console_start();
    return console_finish(kestrom_main());
}
