/*
 * Turns two platform-neutral readings taken around the CPU window into the snapshot's CPU shares,
 * and one reading into its memory figures. busy_pct is the single arithmetic: fill_cpu applies it
 * to the machine's total row and to each core row of the later reading, paired with the earlier
 * row of the same core number. fill_memory needs only one reading and writes nothing unless that
 * reading's total was read.
 */
#include "sampling/window_figures.h"

#include <stddef.h>

namespace {

const cpu_mode BUSY_MODES[] = {CPU_USER, CPU_NICE, CPU_SYSTEM, CPU_IRQ, CPU_SOFTIRQ, CPU_STEAL};
const cpu_mode IDLE_MODES[] = {CPU_IDLE, CPU_IOWAIT};

template <size_t N>
uint64_t sum_modes(const cpu_counts& row, const cpu_mode (&modes)[N]) {
    uint64_t sum = 0;
    for (cpu_mode m : modes) sum += row.count[m];
    return sum;
}

}  // namespace

// Example: busy modes summing 1000 then 1300 and idle modes 5000 then 5700 give 300 over 1000, so
// 30; with no progress at all both deltas are 0 and share_pct returns 0.
double busy_pct(const cpu_counts& a, const cpu_counts& b) {
    const uint64_t busy_a = sum_modes(a, BUSY_MODES), busy_b = sum_modes(b, BUSY_MODES);
    const uint64_t idle_a = sum_modes(a, IDLE_MODES), idle_b = sum_modes(b, IDLE_MODES);
    // Counters that went back (a core taken offline, an iowait dip) count as no progress.
    const double busy = busy_b > busy_a ? static_cast<double>(busy_b - busy_a) : 0;
    const double idle = idle_b > idle_a ? static_cast<double>(idle_b - idle_a) : 0;
    // Held to 0..100: for counts beyond 2^53 the quotient of the rounded doubles can come out a
    // hair above 100 (100.00000000000001).
    return share_pct(busy, busy + idle);
}

void fill_cpu(sys_snapshot* snap, const node_reading& r1, const node_reading& r2) {
    snap->cpu_pct = busy_pct(r1.cpu_total, r2.cpu_total);
    snap->ncores = r2.ncpus;
    for (int i = 0; i < r2.ncpus; i++) {
        const cpu_counts& now = r2.cpus[i];
        snap->cores[i].core = now.cpu;
        const cpu_counts* before = nullptr;
        // The same position is tried first; the scan of every earlier row runs only when the core
        // at this index carries a different number.
        if (i < r1.ncpus && r1.cpus[i].cpu == now.cpu) {
            before = &r1.cpus[i];
        } else {
            for (int j = 0; j < r1.ncpus && !before; j++) {
                if (r1.cpus[j].cpu == now.cpu) before = &r1.cpus[j];
            }
        }
        snap->cores[i].pct = before ? busy_pct(*before, now) : 0;
    }
}

void fill_memory(sys_snapshot* snap, const node_reading& r) {
    if (!(r.memory_read & (1u << MEM_TOTAL))) return;
    double kib[MEMORY_FIGURES];
    // Whole KiB: a remainder is dropped (the kernel's own figures are whole KiB already).
    for (int f = 0; f < MEMORY_FIGURES; f++) kib[f] = static_cast<double>(r.memory_bytes[f] >> 10);
    const double total = kib[MEM_TOTAL];
    double free_kb = (r.memory_read & (1u << MEM_AVAILABLE)) ? kib[MEM_AVAILABLE]
                                                             : kib[MEM_FREE] + kib[MEM_BUFFERS] + kib[MEM_CACHED];
    if (free_kb > total) free_kb = total;
    snap->mem_total_kb = total;
    snap->mem_free_kb = free_kb;
    // Example: 8388608 KiB total with 3145728 available leaves 5242880 used.
    snap->mem_used_kb = total - free_kb;
    snap->mem_cached_kb = kib[MEM_CACHED] + kib[MEM_RECLAIMABLE];
    snap->swap_total_kb = kib[SWAP_TOTAL];
    snap->swap_used_kb = kib[SWAP_TOTAL] > kib[SWAP_FREE] ? kib[SWAP_TOTAL] - kib[SWAP_FREE] : 0;
}
