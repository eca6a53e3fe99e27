#pragma once
#include <stddef.h>

// os-release(5): the operating system's identity as shell-style KEY=VALUE lines, read from
// /etc/os-release or, where that is missing, /usr/lib/os-release.

enum os_field {
    OS_BUILD_ID,
    OS_ID,
    OS_ID_LIKE,
    OS_IMAGE_ID,
    OS_IMAGE_VERSION,
    OS_NAME,
    OS_PRETTY_NAME,
    OS_VARIANT,
    OS_VARIANT_ID,
    OS_VERSION,
    OS_VERSION_CODENAME,
    OS_VERSION_ID,
    OS_FIELDS
};

constexpr size_t OS_VALUE_CAP = 128;

struct os_release_info {
    bool read;  // a file was read; fields it lacks are empty
    char value[OS_FIELDS][OS_VALUE_CAP];
};

// The file's key for a field ("VERSION_ID") and its label name ("version_id").
const char* os_field_key(os_field f);
const char* os_field_label(os_field f);

// Parses the file's text: comments and blank lines are skipped; a value may be in double quotes
// (with \" \\ \$ \` escapes) or single quotes; a later line for the same key wins. Values are cut
// to OS_VALUE_CAP - 1 bytes without splitting a UTF-8 sequence.
void parse_os_release(const char* text, size_t len, os_release_info* out);

// Reads `path`, or with path null the two standard places in turn, using `scratch` (cap bytes).
bool read_os_release(const char* path, char* scratch, size_t cap, os_release_info* out);
