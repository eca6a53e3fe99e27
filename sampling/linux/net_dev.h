#pragma once
#include <stddef.h>

#include "sampling/reading.h"

// /proc/net/dev: the cumulative traffic counters of each network interface, into the reading's
// interfaces (net_interface).

// True for the interfaces left out by default: the loopback "lo".
bool net_excluded(const char* name);

// Parses the file's text into r->nets: every line of the form "name: counters" (the two header
// lines have no colon). A column that is not a whole unsigned number ends the row's counters
// there; a row with none is skipped. Interfaces beyond MAX_NET_INTERFACES are counted in
// r->nets_dropped.
void parse_net_dev(const char* text, size_t len, node_reading* r);
