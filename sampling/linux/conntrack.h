#pragma once
#include <stddef.h>
#include <stdint.h>

// /proc/sys/net/netfilter/nf_conntrack_count and nf_conntrack_max: the connection-tracking table's
// entries and its limit (conntrack_figures). Both files exist only while the conntrack module is
// loaded.

// Parses one of the files: a single number and a line feed. False when it is not one.
bool parse_single_number(const char* text, size_t len, uint64_t* value);
