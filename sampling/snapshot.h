#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "sampling/reading_tables.h"

// The record of one sample of the node. Plain and fixed-size: it owns no other memory.
#define MAX_CORES 256
#define MAX_PROCS 4096
#define CPU_SAMPLE_MS 80

#ifndef PLATFORM_NAME
#error "PLATFORM_NAME must be defined by the build"
#endif

struct core_row {
    int32_t core;  // the core's index as printed
    double pct;    // busy share in percent
};

// One process. In a sample its `cpu` is the share of one CPU over the window; in a reading of
// the node (sampling/reading.h) it is the cumulative CPU seconds. Either way the rows are ranked
// by it (sampling/ranking.h).
struct proc_row {
    int32_t pid;
    char name[64];   // executable or command name, UTF-8, at most 63 bytes
    double cpu;      // CPU use in percent of one CPU; in a reading, cumulative seconds
    int32_t rss_kb;  // resident memory in KiB; 0 when unavailable
    char state;      // scheduling state letter; 0 means none
    uint8_t read;    // in a reading: proc_figure bits of the figures read
    double resident_bytes;  // in a reading: resident memory to the byte, where the platform gives it
};

// A mounted file system's space in bytes, as df counts it: used is size less free, available is
// what unprivileged users may still write. A mount that gave no figures (failed or hung) has none.
struct fs_space {
    char mountpoint[MOUNT_POINT_CAP];
    char fstype[MOUNT_FSTYPE_CAP];
    bool answered;
    uint64_t size_bytes;
    uint64_t used_bytes;
    uint64_t avail_bytes;
};

// The cumulative bytes a whole disk has read and written, and an interface received and sent.
struct io_bytes {
    char name[64];
    uint64_t in_bytes;   // read, or received
    uint64_t out_bytes;  // written, or sent
};

#define MAX_SHOWN_NETS 4096

struct sys_snapshot {
    int32_t ok;  // 1: valid sample; 0: failed, never printed as metrics
    char platform[16];
    char host[128];
    double cpu_pct;
    core_row cores[MAX_CORES];
    int32_t ncores;
    char cpu_model[128];
    double mem_total_kb;
    double mem_used_kb;
    double mem_free_kb;
    double mem_cached_kb;
    double swap_total_kb;
    double swap_used_kb;
    double uptime_sec;
    double load1;
    double load5;
    double load15;
    int32_t load_available;
    proc_row processes[MAX_PROCS];
    int32_t proc_count;  // rows of processes, at most MAX_PROCS
    int32_t proc_total;  // every process offered to the table, rows or not
    // The node's counters after the window. A table the platform did not read is left out of the
    // document (its flag clear), never written as empty.
    bool counters_stamped;
    int64_t counters_ms;  // the node's uptime in ms as the counters were read: only differences count
    bool mounts_read;
    int32_t nmounts;
    bool disks_read;
    int32_t ndisks;
    bool nets_read;
    int32_t nnets;
    // Last, so that clearing the record can stop before them: rows are written before they are read.
    fs_space mounts[MAX_MOUNTS];
    io_bytes disks[MAX_DISKS];
    io_bytes nets[MAX_SHOWN_NETS];
};

// Clears the record but its tables of mounts, disks and interfaces, whose counts are cleared: a
// request then touches only the rows it writes.
inline void clear_snapshot(sys_snapshot* s) { memset(s, 0, offsetof(sys_snapshot, mounts)); }

// `used` as a percentage of `total`, held to 0..100; 0 when `total` is not above 0.
inline double share_pct(double used, double total) {
    if (!(total > 0)) return 0;
    const double p = used * 100.0 / total;
    return p < 0 ? 0 : (p > 100 ? 100 : p);
}

// Fills `snap` completely from this machine's counters; the outcome is snap->ok. Every process
// of the node is a candidate for the table: with more than MAX_PROCS of them, the table keeps
// those that go first in the order of `sort_by_mem` (see rank_processes).
// Takes at least CPU_SAMPLE_MS when the first CPU reading succeeds.
void sample_system(sys_snapshot* snap, bool sort_by_mem);
