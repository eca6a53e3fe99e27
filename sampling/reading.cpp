#include "sampling/reading.h"

#include <stddef.h>
#include <string.h>

void clear_reading(node_reading* r) {
    // The process table is most of the record; its rows are written before they are read.
    memset(r, 0, offsetof(node_reading, processes));
    strcpy(r->platform, PLATFORM_NAME);
}
