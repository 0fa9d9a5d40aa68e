#include "driver/kestrom.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    // First: the handler for memory that cannot be had is installed there,
    // and the command line already allocates.
    console_start();
    text_start();
    command_line_start(argc, argv);
    return console_finish(kestrom_main());
}
