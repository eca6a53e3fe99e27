#pragma once
#include "sampling/reading.h"
#include "sampling/snapshot.h"

// Copies what an operator looks at first beside CPU and memory from a reading taken after the CPU
// window into the sample: each mount's space, each whole disk's bytes read and written, each
// network interface's bytes received and sent, and the uptime they were read at, as the stamp of
// the rates the page computes between two documents. A table whose source did not answer (its
// collector not ok, or not run on this platform) stays unread, so the document leaves it out.
void fill_node_counters(sys_snapshot* snap, const node_reading& r);
