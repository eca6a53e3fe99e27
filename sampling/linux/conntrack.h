#pragma once
#include <stddef.h>
#include <stdint.h>

// /proc/sys/net/netfilter/nf_conntrack_count and nf_conntrack_max: the connection-tracking table's
// entries and its limit. Both files exist only while the conntrack module is loaded.

struct conntrack_figures {
    bool entries_read;
    bool limit_read;
    uint64_t entries;
    uint64_t limit;
};

// Parses one of the files: a single number and a line feed. False when it is not one.
bool parse_single_number(const char* text, size_t len, uint64_t* value);

bool read_conntrack(int proc_fd, conntrack_figures* out);
