#pragma once
#include <stddef.h>

#include "sampling/reading_tables.h"

// Every line of /proc/meminfo (meminfo_table), "Key:   value kB" or, for the page counts,
// "Key:   value". The meminfo parser fills this table beside the reading's memory figures.

// Parses the file's text into `out`, in the file's order. A line whose value is not a whole
// unsigned number, or whose key is repeated, is skipped.
void parse_meminfo_keys(const char* text, size_t len, meminfo_table* out);
