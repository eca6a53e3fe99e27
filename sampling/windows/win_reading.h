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

// GlobalMemoryStatusEx: physical total and available memory, and the commit charge (its limit,
// physical memory and page files together, and what of it is committed now). False, with
// nothing read, when the call fails or gives no physical memory.
bool read_memory_status(const win_ops* ops, node_reading* r);

// GetPerformanceInfo: the system cache (its pages times the page size) as cached memory.
bool read_cached_memory(const win_ops* ops, node_reading* r);

// SystemPageFileInformation: the page files, summed, as swap (total size and what is free of it);
// a system without a page file has a swap total of 0. False when the call fails.
bool read_page_files(const win_ops* ops, node_reading* r);

// GetTickCount64: the uptime.
void read_uptime(const win_ops* ops, node_reading* r);

// The registry's ProcessorNameString of processor 0, without its padding, as the CPU model.
bool read_processor_model(const win_ops* ops, node_reading* r);

// The system's names in the shape of uname(2), with the computer name read before (r->host) as
// the node name; and its release in the shape of os-release. False when the version call fails.
bool read_uname(const win_ops* ops, node_reading* r);
bool read_os(const win_ops* ops, node_reading* r);

// The idle process of SystemProcessInformation: its times are the processors' idle time.
#define WIN_IDLE_PROCESS 0u

// A row of the system's process list: its pid, its name as UTF-8 and its working set in KiB
// (saturated) and bytes; no CPU figure yet.
proc_row system_process_row(const win_system_process& p);

// The groups of the exposition's reading, each filling the reading's figures that Linux fills
// from the same kind of source, and true when its source answered.

// GetActiveProcessorCount, GetActiveProcessorGroupCount and the processor times of each group:
// one CPU row per processor, numbered across the groups, with its idle, user and system time
// (kernel time less idle), and all of them together as the row of the whole machine (with those
// beyond the record's table). False, with no rows, when any call fails or the groups' rows do not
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
