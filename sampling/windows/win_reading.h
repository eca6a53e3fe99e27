#pragma once
#include <stddef.h>
#include <stdint.h>

#include "sampling/reading.h"
#include "sampling/windows/win_ops.h"

// The Windows platform operations, one place per group, filling the raw figures that both
// documents derive from. Each group asks only its own operations.

// GetComputerNameW: the computer name, converted to UTF-8 and cut at a character boundary into
// `out` (capacity bytes, NUL-terminated); left alone when unavailable.
void read_computer_name(const win_ops* ops, char* out, size_t capacity);

// GetSystemTimes: idle, kernel (idle included) and user time of all processors together, in
// 100 ns units, as the row of the whole machine; false when the call fails.
bool read_system_times(const win_ops* ops, cpu_counts* total);

// GlobalMemoryStatusEx: physical total and available memory, and the page file as swap.
void read_memory_status(const win_ops* ops, node_reading* r);

// GetTickCount64 (the uptime) and, with `with_wall_clock`, GetSystemTimeAsFileTime before it:
// the boot time, the clock less the uptime, in whole seconds.
void read_clocks(const win_ops* ops, node_reading* r, bool with_wall_clock);

// How the process walk runs: for the sample, every entry a candidate row with its working set;
// for the exposition, every entry counted, rows only when asked for, each with its working set and
// CPU times and the flags of what was read.
enum process_walk_mode { WALK_FOR_SAMPLE, WALK_COUNT_ONLY, WALK_WITH_TIMES };

// CreateToolhelp32Snapshot, Process32FirstW and Process32NextW, and for each entry OpenProcess,
// K32GetProcessMemoryInfo, GetProcessTimes (WALK_WITH_TIMES) and CloseHandle. Each entry's row is
// offered to the table rows[0..*nrows) by keep_row, so that of more than MAX_PROCS processes the
// table holds those that rank first in the order of `sort_by_mem`; returns the number of
// processes the walk listed.
int32_t read_process_table(const win_ops* ops, proc_row* rows, int32_t* nrows, process_walk_mode mode,
                           bool sort_by_mem);

// The reading of the exposition, once and without waiting: the computer name, the machine's CPU
// times (no per-CPU figures), physical memory, the page file as swap, boot time, the number of
// processes (Windows reports no states) and, when `with_processes`, a row per process (of more
// than MAX_PROCS, those that rank first in the order of `sort_by_mem`).
void read_node_windows(node_reading* r, const win_ops* ops, bool with_processes, bool sort_by_mem = false);

// Converts the NUL-terminated UTF-16 text `units` (read at most `max_units` units) to UTF-8 in
// `out`, NUL-terminated within `capacity` bytes and cut at a character boundary. Surrogate pairs
// are combined; an unpaired surrogate becomes U+FFFD. Returns the number of bytes written.
size_t utf16_to_utf8(const uint16_t* units, size_t max_units, char* out, size_t capacity);
