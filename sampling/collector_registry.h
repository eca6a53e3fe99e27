#pragma once
#include <stddef.h>
#include <stdint.h>

#include "sampling/reading_tables.h"
#include "sampling/series_table.h"

// The collectors that keep to one file each: their sources, pure parsers and families side by
// side in sampling/linux/collectors/<name>.cpp, registered by the build from that folder's file
// names (the name a collector is reported under is its file's name). The platform's reader reads
// their sources into the reading's series table; the exposition writes it under their families.

// The tree a source is read from: the proc root or the sys root.
enum source_root : uint8_t { FROM_PROC, FROM_SYS };

enum source_presence : uint8_t {
    SOURCE_REQUIRED,   // unreadable, or without its figures: the collector failed
    SOURCE_COMPANION,  // absent on some kernels (IPv6 off): left out without a failure
};

// A file's pure parser: from its whole lines [text, text + len) to series. True when the file
// gave its figures.
typedef bool (*source_parser)(const char* text, size_t len, series_sink* out);

struct source_row {
    source_root root;
    const char* path;  // under its root
    size_t capacity;   // the most it may hold; a longer file is a failure, never half read
    source_presence presence;
    source_parser parse;
};

// What a collector's own reading step may use beyond files: the roots and the host's calls.
struct collector_env;

struct collector_def {
    const source_row* sources;
    int source_count;
    // A reading step of its own (a directory of entries, a system call), after its files; null
    // where the files are all. COLLECTOR_OK or COLLECTOR_FAILED, counted as a source's answer, or
    // COLLECTOR_NOT_RUN where the host has no such call: then nothing is reported.
    collector_state (*read)(const collector_env& env, series_sink* out);
    const family_row* families;
    int family_count;
};

struct registered_collector {
    const char* name;
    const collector_def* def;
};

// Every registered collector, in the order of their names.
const registered_collector* registered_collectors(int* count);
