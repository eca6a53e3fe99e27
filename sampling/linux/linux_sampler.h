#pragma once
#include "sampling/linux/proc_reader.h"
#include "sampling/linux/process_clock.h"
#include "sampling/snapshot.h"

// Fills `snap` completely from a proc tree: `root_fd` is an open directory handle of its root
// (normally "/proc"); `clocks` gives the processes' CPU-time clocks, the time and the wait of the
// CPU window, which lasts CPU_SAMPLE_MS from just before the first reading of "stat". Every
// process listed (up to MAX_READINGS) is a candidate for the table, which keeps the MAX_PROCS
// that rank first in the order of `sort_by_mem` (keep_row). The processes' clocks are read only
// when the tree's "self" names this program (clocks_for_proc_root).
void sample_linux(sys_snapshot* snap, int root_fd, const linux_clock_ops& clocks, bool sort_by_mem = false);

// The same, and after the window each mount's space through `host` (its statvfs and bounds), each
// whole disk's and each interface's byte counters (fill_node_counters). Without `host` (the form
// above) the document has none of these.
void sample_linux(sys_snapshot* snap, int root_fd, const linux_clock_ops& clocks, const linux_host_ops* host,
                  bool sort_by_mem);
