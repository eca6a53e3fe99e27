#pragma once
#include <stdint.h>

// The Windows figures of the exposition that have no place in the platform-neutral part of the
// reading: each processor's times, physical memory, the commit charge, the volumes, the network
// interfaces and the clocks, and which of their sources answered. Filled only by the Windows
// reading; all zero elsewhere, so nothing of it is written there.

// The sources, each reported as one collector that succeeded or failed.
enum win_source : uint8_t {
    WIN_SOURCE_CPU,          // GetActiveProcessorCount, NtQuerySystemInformation (processors)
    WIN_SOURCE_MEMORY,       // GlobalMemoryStatusEx
    WIN_SOURCE_FILESYSTEM,   // GetLogicalDriveStringsW and the volume calls
    WIN_SOURCE_NETWORK,      // GetIfTable2
    WIN_SOURCE_TIME,         // GetSystemTimeAsFileTime, GetTickCount64
    WIN_SOURCE_PROCESSES,    // NtQuerySystemInformation (processes), only when rows are asked for
    WIN_SOURCES
};

// One processor's times in 100 ns units since boot; `system` is kernel time less idle time.
struct win_cpu_times {
    uint64_t idle;
    uint64_t user;
    uint64_t system;
};

#define WIN_MAX_CPUS 256     // as MAX_CORES
#define WIN_MAX_VOLUMES 26   // a drive letter each
#define WIN_MAX_INTERFACES 64

struct win_volume {
    char mountpoint[4];  // "C:\"
    char device[3];      // "C:"
    char fstype[32];     // "NTFS"; empty when the volume gave no information
    bool readonly;
    bool device_error;   // the volume gave no space figures
    uint64_t size_bytes;
    uint64_t free_bytes;
    uint64_t avail_bytes;  // free to the caller, within any quota
};

// The counters of one interface, named as the Linux network families are.
enum win_net_counter : uint8_t {
    WIN_NET_RECEIVE_BYTES,
    WIN_NET_RECEIVE_PACKETS,
    WIN_NET_RECEIVE_ERRS,
    WIN_NET_RECEIVE_DROP,
    WIN_NET_TRANSMIT_BYTES,
    WIN_NET_TRANSMIT_PACKETS,
    WIN_NET_TRANSMIT_ERRS,
    WIN_NET_TRANSMIT_DROP,
    WIN_NET_COUNTERS
};

struct win_interface {
    char device[64];  // the interface's alias, UTF-8
    uint64_t count[WIN_NET_COUNTERS];
};

struct windows_figures {
    uint32_t tried;     // bit (1 << win_source) for each source asked
    uint32_t answered;  // bit (1 << win_source) for each source that answered
    int32_t ncpus;
    win_cpu_times cpus[WIN_MAX_CPUS];
    uint64_t mem_total_bytes;      // ullTotalPhys
    uint64_t mem_available_bytes;  // ullAvailPhys
    uint64_t commit_limit_bytes;   // ullTotalPageFile: physical memory and page files together
    uint64_t commit_bytes;         // committed now: the limit less ullAvailPageFile
    int32_t nvolumes;
    win_volume volumes[WIN_MAX_VOLUMES];
    int32_t ninterfaces;
    win_interface interfaces[WIN_MAX_INTERFACES];
    double now;          // seconds since 1970-01-01 UTC
    uint64_t boot_time;  // seconds since 1970-01-01 UTC, whole
};

inline bool win_answered(const windows_figures& w, win_source s) { return (w.answered & (1u << s)) != 0; }
