#pragma once
#include <stddef.h>

#include "sampling/reading_tables.h"

// os-release(5): the operating system's identity as shell-style KEY=VALUE lines, read from
// /etc/os-release or, where that is missing, /usr/lib/os-release.

// Parses the file's text: comments and blank lines are skipped; a value may be in double quotes
// (with \" \\ \$ \` escapes) or single quotes; a later line for the same key wins. Values are cut
// to OS_VALUE_CAP - 1 bytes without splitting a UTF-8 sequence.
void parse_os_release(const char* text, size_t len, os_release_info* out);

// Reads `path`, or with path null the two standard places in turn, using `scratch` (cap bytes).
bool read_os_release(const char* path, char* scratch, size_t cap, os_release_info* out);
