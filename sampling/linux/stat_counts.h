#pragma once
#include <stddef.h>
#include <stdint.h>

// The lines of /proc/stat after the CPU lines: context switches, interrupts, forks, the tasks
// running and blocked now, and the boot time. (The CPU lines have their own reader.)

enum stat_count_bit : uint32_t {
    STAT_CONTEXT_SWITCHES = 1u << 0,  // "ctxt"
    STAT_INTERRUPTS = 1u << 1,        // the first figure of "intr": all interrupts since boot
    STAT_FORKS = 1u << 2,             // "processes"
    STAT_PROCS_RUNNING = 1u << 3,     // "procs_running", a gauge
    STAT_PROCS_BLOCKED = 1u << 4,     // "procs_blocked", a gauge
    STAT_BOOT_TIME = 1u << 5,         // "btime", seconds since the epoch
};

struct stat_counts {
    uint32_t read;  // stat_count_bit for each figure read
    uint64_t context_switches;
    uint64_t interrupts;
    uint64_t forks;
    uint64_t procs_running;
    uint64_t procs_blocked;
    uint64_t boot_time;
};

void parse_stat_counts(const char* text, size_t len, stat_counts* out);

// Reads "stat" under the proc root `proc_fd` with `scratch` (cap bytes) for the text; the
// interrupt line alone can take several KiB on a large machine.
bool read_stat_counts(int proc_fd, char* scratch, size_t cap, stat_counts* out);
