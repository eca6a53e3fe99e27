#include "sampling/windows/win_sampler.h"

#include <string.h>

#include "sampling/windows/win_reading.h"

namespace {

// A byte count in whole KiB: the remainder is dropped.
double kib(uint64_t bytes) { return static_cast<double>(bytes >> 10); }

// The busy share of the window: kernel time includes idle time, so busy is user plus kernel less idle.
double busy_pct(const cpu_counts& a, const cpu_counts& b) {
    const double kernel1 = static_cast<double>(a.count[CPU_KERNEL]), kernel2 = static_cast<double>(b.count[CPU_KERNEL]);
    const double user1 = static_cast<double>(a.count[CPU_USER]), user2 = static_cast<double>(b.count[CPU_USER]);
    const double idle1 = static_cast<double>(a.count[CPU_IDLE]), idle2 = static_cast<double>(b.count[CPU_IDLE]);
    const double total = (kernel2 + user2) - (kernel1 + user1);
    const double busy = (user2 - user1) + ((kernel2 - kernel1) - (idle2 - idle1));
    return share_pct(busy, total);
}

void fill_memory(sys_snapshot* snap, const node_reading& r) {
    if (!(r.memory_read & (1u << MEM_TOTAL))) return;
    snap->mem_total_kb = kib(r.memory_bytes[MEM_TOTAL]);
    snap->mem_free_kb = kib(r.memory_bytes[MEM_AVAILABLE]);
    const double used = snap->mem_total_kb - snap->mem_free_kb;
    snap->mem_used_kb = used > 0 ? used : 0;
    snap->mem_cached_kb = 0;
    snap->swap_total_kb = kib(r.memory_bytes[SWAP_TOTAL]);
    const double swap_free = kib(r.memory_bytes[SWAP_FREE]);
    snap->swap_used_kb = snap->swap_total_kb > swap_free ? snap->swap_total_kb - swap_free : 0;
}

}  // namespace

void sample_windows(sys_snapshot* snap, const win_ops* ops, bool sort_by_mem) {
    memset(snap, 0, sizeof *snap);
    strcpy(snap->platform, PLATFORM_NAME);
    read_computer_name(ops, snap->host, sizeof snap->host);

    cpu_counts first, second;
    if (!read_system_times(ops, &first)) return;
    ops->sleep_ms(ops->ctx, CPU_SAMPLE_MS);
    if (!read_system_times(ops, &second)) return;
    snap->cpu_pct = busy_pct(first, second);

    // Static storage: the reading is far too large for the stack. Its process table stays unused:
    // the walk writes the sample's rows.
    static node_reading r;
    clear_reading(&r);
    read_memory_status(ops, &r);
    fill_memory(snap, r);
    read_uptime(ops, &r);
    snap->uptime_sec = static_cast<double>(r.uptime_ms) / 1000.0;
    read_process_table(ops, snap->processes, &snap->proc_count, sort_by_mem);
    snap->ok = snap->mem_total_kb > 0 ? 1 : 0;
}
