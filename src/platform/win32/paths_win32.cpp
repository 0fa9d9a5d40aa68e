#include "platform/paths.h"

char path_separator() {
    return '\\';
}
