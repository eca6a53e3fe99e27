#pragma once
#include <stdint.h>

#include "sampling/collector_registry.h"
#include "sampling/reading_tables.h"
#include "sampling/series_table.h"
#include "sampling/snapshot.h"

// What the platform read of the node at one moment, raw: cumulative counts in the platform's own
// units, bytes, seconds since 1970, and a flag for every figure that was read. A figure that was
// not read stays 0 with its flag clear and is left out of every document, never written as 0.
// The metrics document is derived from two readings around the CPU window, the exposition from
// one. Plain and fixed-size like the sample record; it lives in static storage.

// CPU time by mode. Each platform maps its own columns or counters onto these names.
enum cpu_mode : uint8_t {
    CPU_USER,
    CPU_NICE,
    CPU_SYSTEM,
    CPU_IDLE,
    CPU_IOWAIT,
    CPU_IRQ,
    CPU_SOFTIRQ,
    CPU_STEAL,
    CPU_GUEST,
    CPU_GUEST_NICE,
    CPU_KERNEL,  // Windows' kernel time, which includes its idle time
    CPU_MODES
};

#define CPU_WHOLE_MACHINE (-1)  // the row of every CPU together

struct cpu_counts {
    int32_t cpu;                // N of "cpuN", or CPU_WHOLE_MACHINE
    uint32_t read;              // bit (1 << mode) for each mode read
    uint64_t count[CPU_MODES];  // cumulative, in the reading's cpu_units_per_sec
};

// Memory figures in bytes. Linux reads them from "meminfo"; Windows has the physical total and
// available memory, the system cache, its page files as swap and the commit charge.
enum memory_figure : uint8_t {
    MEM_TOTAL,
    MEM_FREE,
    MEM_AVAILABLE,
    MEM_BUFFERS,
    MEM_CACHED,
    MEM_RECLAIMABLE,
    SWAP_TOTAL,
    SWAP_FREE,
    MEM_COMMIT_LIMIT,  // Windows: physical memory and page files together
    MEM_COMMITTED,     // Windows: what is committed of that limit now
    MEMORY_FIGURES
};

// Counters of one network interface, by name as the counters of a CPU.
enum net_counter : uint8_t {
    NET_RECEIVE_BYTES,
    NET_RECEIVE_PACKETS,
    NET_RECEIVE_ERRS,
    NET_RECEIVE_DROP,
    NET_RECEIVE_FIFO,
    NET_RECEIVE_FRAME,
    NET_RECEIVE_COMPRESSED,
    NET_RECEIVE_MULTICAST,
    NET_TRANSMIT_BYTES,
    NET_TRANSMIT_PACKETS,
    NET_TRANSMIT_ERRS,
    NET_TRANSMIT_DROP,
    NET_TRANSMIT_FIFO,
    NET_TRANSMIT_COLLS,
    NET_TRANSMIT_CARRIER,
    NET_TRANSMIT_COMPRESSED,
    NET_COUNTERS
};

#define MAX_NET_INTERFACES 4096

struct net_interface {
    char name[64];                 // UTF-8 as far as the platform gives it, at most 63 bytes
    uint32_t read;                 // bit (1 << counter) for each counter read
    uint64_t count[NET_COUNTERS];  // cumulative bytes or packets
};

// Bits of `read`: the single figures.
enum reading_figure : uint32_t {
    READ_CPU_TOTAL = 1u << 0,    // cpu_total
    READ_BOOT_TIME = 1u << 1,    // boot_time
    READ_UPTIME = 1u << 2,       // uptime_ms
    READ_LOAD = 1u << 3,         // load
    READ_PROC_STATES = 1u << 4,  // procs_in_state holds the process table's counts
    READ_TIME = 1u << 5,         // time_seconds
};

// Bits of a process row's `read` in a reading (proc_row, sampling/snapshot.h).
enum proc_figure : uint8_t {
    PROC_READ_CPU = 1u << 0,       // cpu holds the cumulative CPU seconds
    PROC_READ_RESIDENT = 1u << 1,  // rss_kb and resident_bytes were read
};

// Processes counted by the state letter the platform reports; index 0 counts the processes of a
// platform that reports no states, and those whose state could not be read.
#define PROC_STATE_SLOTS 128

struct node_reading {
    char platform[16];
    char host[128];       // empty when not read
    char cpu_model[128];  // empty when not read
    uint32_t read;        // reading_figure bits
    double cpu_units_per_sec;
    cpu_counts cpu_total;  // the whole machine
    cpu_counts cpus[MAX_CORES];
    int32_t ncpus;  // rows of cpus; 0 when the platform has no per-CPU figures
    uint32_t memory_read;  // bit (1 << figure) for each memory figure read
    uint64_t memory_bytes[MEMORY_FIGURES];
    uint64_t boot_time;  // seconds since 1970-01-01 UTC
    uint64_t uptime_ms;  // since the machine started
    double load[3];      // 1, 5 and 15 minutes
    int32_t nnets;         // rows of nets
    int32_t nets_dropped;  // interfaces beyond MAX_NET_INTERFACES, left out
    double time_seconds;  // the node's clock (UTC) when it was read
    stat_counts stat;
    meminfo_table meminfo;  // every key, where the platform has them
    disk_table disks;
    pressure_figures pressure;
    vmstat_figures vmstat;
    file_nr_figures file_handles;
    conntrack_figures conntrack;
    uname_info uname;
    os_release_info os;
    collector_result collectors[COLLECTORS];
    collector_result registered[MAX_REGISTERED_COLLECTORS];  // by index among registered_collectors()
    int32_t procs_in_state[PROC_STATE_SLOTS];
    int32_t proc_rows;  // rows of processes; 0 unless rows were asked for
    // The large tables last, so that clearing the record stops before them and touches none of
    // their rows (megabytes of pages): rows are written whole as they come, below their counts.
    net_interface nets[MAX_NET_INTERFACES];
    mount_table mounts;
    series_table series;  // the registered collectors' series
    proc_row processes[MAX_PROCS];
};

// Clears everything but the rows of the interfaces, mounts and processes (their counts are
// cleared) and sets the platform name.
void clear_reading(node_reading* r);

// The seconds of `count` CPU units of reading `r`.
inline double cpu_seconds(const node_reading& r, uint64_t count) {
    return static_cast<double>(count) / r.cpu_units_per_sec;
}

// Fills `r` from this machine's counters, once and without waiting, for the exposition; process
// rows (each with its cumulative CPU seconds and resident memory) only when `with_processes`:
// of more than MAX_PROCS processes, those that rank first in the order of `sort_by_mem`.
void read_node(node_reading* r, bool with_processes, bool sort_by_mem);
