#pragma once
#include "sampling/linux/proc_parsers.h"
#include "sampling/linux/process_clock.h"

// Reading a proc tree whose root is open as `root_fd` (normally "/proc") into a reading.

// Reads the file of `source` and hands its text to the source's parser; a file that cannot be
// read leaves its fields unread.
void read_proc_source(int root_fd, const proc_source& source, node_reading* r);

// The same for the source of the table with the path `path`.
void read_proc_file(int root_fd, const char* path, node_reading* r);

// The reading of the exposition: every source it uses, once each, then one walk over the
// processes' stat files (counts by state, and the rows when `with_processes`, each with its CPU
// seconds from its CPU-time clock in `clocks`, or its stat ticks where the clock is refused or the
// tree is not this program's own "/proc"). Of more than MAX_PROCS processes the rows keep those
// that rank first in the order of `sort_by_mem` (keep_row).
void read_node_linux(node_reading* r, int root_fd, bool with_processes, const linux_clock_ops& clocks,
                     bool sort_by_mem = false);
