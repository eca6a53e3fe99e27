#pragma once
#include <stddef.h>

#include "sampling/reading_tables.h"

// /proc/sys/fs/file-nr: "allocated<TAB>unused<TAB>maximum" file handles. The middle figure has
// been 0 since Linux 2.6 and is not kept.
void parse_file_nr(const char* text, size_t len, file_nr_figures* out);
