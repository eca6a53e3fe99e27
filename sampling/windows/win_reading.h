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

// GlobalMemoryStatusEx: physical total and available memory, and the page file as swap (the
// commit limit, physical memory and page files together, and what of it is free). False, with
// nothing read, when the call fails or gives no physical memory.
bool read_memory_status(const win_ops* ops, node_reading* r);

// GetTickCount64: the uptime.
void read_uptime(const win_ops* ops, node_reading* r);

// The process walk of the sample: CreateToolhelp32Snapshot, Process32FirstW and Process32NextW,
// and for each entry OpenProcess, K32GetProcessMemoryInfo and CloseHandle. Each entry's row, with
// its working set, is offered to the table rows[0..*nrows) by keep_row, so that of more than
// MAX_PROCS processes the table holds those that rank first in the order of `sort_by_mem`.
void read_process_table(const win_ops* ops, proc_row* rows, int32_t* nrows, bool sort_by_mem);

// The groups of the exposition's reading, each filling the reading's figures that Linux fills
// from the same kind of source, and true when its source answered.

// GetActiveProcessorCount, GetActiveProcessorGroupCount and the processor times of each group:
// one CPU row per processor, numbered across the groups, with its idle, user and system time
// (kernel time less idle). False, with no rows, when any call fails or the groups' rows do not
// add up to the processor count.
bool read_processors(const win_ops* ops, node_reading* r);

// GetLogicalDriveStringsW, then for each drive GetDriveTypeW, GetVolumeInformationW and
// GetDiskFreeSpaceExW: the volumes of this machine as mounts (shares of other machines are left
// out, since a share whose server is gone stalls the calls), and removable and CD drives only with
// a medium. A volume without space figures is a device error. False when the drive list fails.
bool read_volumes(const win_ops* ops, node_reading* r);

// GetIfTable2: the interfaces' counters by alias ("if" and the index for one without), leaving
// out the loopback, filter drivers' views of an interface and a second row of the same name.
bool read_interfaces(const win_ops* ops, node_reading* r);

// GetSystemTimeAsFileTime and GetTickCount64: the time now and the boot time. False for a clock
// before 1970.
bool read_time(const win_ops* ops, node_reading* r);

// NtQuerySystemInformation(SystemProcessInformation): a row per process with its CPU seconds and
// working set, no process opened, offered to the table rows[0..*nrows) by keep_row as in the
// walk above. The idle process, which holds the processors' idle time, is left out. False when
// the call fails.
bool read_system_processes(const win_ops* ops, proc_row* rows, int32_t* nrows, bool sort_by_mem);

// The reading of the exposition, once and without waiting: the computer name and the groups
// above, each source marked as tried and as answered; process rows only when `with_processes`
// (of more than MAX_PROCS, those that rank first in the order of `sort_by_mem`).
void read_node_windows(node_reading* r, const win_ops* ops, bool with_processes, bool sort_by_mem = false);

// Converts the NUL-terminated UTF-16 text `units` (read at most `max_units` units) to UTF-8 in
// `out`, NUL-terminated within `capacity` bytes and cut at a character boundary. Surrogate pairs
// are combined; an unpaired surrogate becomes U+FFFD. Returns the number of bytes written.
size_t utf16_to_utf8(const uint16_t* units, size_t max_units, char* out, size_t capacity);
