// The Windows sampler: two readings of the node around the CPU window, as on Linux. Just outside
// the window lie the two lists of the system's processes; just inside them, the two readings of
// the processors' times; inside, nothing but the wait. Everything else is read after the window,
// into the second reading.
#include "sampling/windows/win_sampler.h"

#include <string.h>

#include "sampling/windows/win_process_window.h"
#include "sampling/windows/win_reading.h"

namespace {

// Busy is user and system time (kernel less idle); idle is idle.
double busy_pct(const cpu_counts& a, const cpu_counts& b) {
    const uint64_t busy_a = a.count[CPU_USER] + a.count[CPU_SYSTEM], busy_b = b.count[CPU_USER] + b.count[CPU_SYSTEM];
    // Counters that went back count as no progress.
    const double busy = busy_b > busy_a ? static_cast<double>(busy_b - busy_a) : 0;
    const double idle = b.count[CPU_IDLE] > a.count[CPU_IDLE] ? static_cast<double>(b.count[CPU_IDLE] - a.count[CPU_IDLE]) : 0;
    return share_pct(busy, busy + idle);
}

// The first `n` processors together.
cpu_counts machine_row(const node_reading& r, int n) {
    cpu_counts total;
    memset(&total, 0, sizeof total);
    total.cpu = CPU_WHOLE_MACHINE;
    for (int i = 0; i < n && i < r.ncpus; i++) {
        total.count[CPU_USER] += r.cpus[i].count[CPU_USER];
        total.count[CPU_SYSTEM] += r.cpus[i].count[CPU_SYSTEM];
        total.count[CPU_IDLE] += r.cpus[i].count[CPU_IDLE];
    }
    return total;
}

// The machine's and each processor's busy share between the two readings, which list the
// processors in the same order. A processor added in the window (a rare hot add) has no first
// reading: it shows idle and stays out of the machine's figure.
void fill_cpu(sys_snapshot* snap, const node_reading& r1, const node_reading& r2) {
    if (r1.ncpus == r2.ncpus) {
        snap->cpu_pct = busy_pct(r1.cpu_total, r2.cpu_total);
    } else {
        const int both = r1.ncpus < r2.ncpus ? r1.ncpus : r2.ncpus;
        snap->cpu_pct = busy_pct(machine_row(r1, both), machine_row(r2, both));
    }
    snap->ncores = r2.ncpus;
    for (int i = 0; i < r2.ncpus; i++) {
        snap->cores[i].core = r2.cpus[i].cpu;
        snap->cores[i].pct = i < r1.ncpus ? busy_pct(r1.cpus[i], r2.cpus[i]) : 0;
    }
}

void fill_memory(sys_snapshot* snap, const node_reading& r) {
    if (!(r.memory_read & (1u << MEM_TOTAL))) return;
    double kib[MEMORY_FIGURES];
    // Whole KiB: the remainder is dropped.
    for (int f = 0; f < MEMORY_FIGURES; f++) kib[f] = static_cast<double>(r.memory_bytes[f] >> 10);
    const double total = kib[MEM_TOTAL];
    const double free_kb = kib[MEM_AVAILABLE] < total ? kib[MEM_AVAILABLE] : total;
    snap->mem_total_kb = total;
    snap->mem_free_kb = free_kb;
    snap->mem_used_kb = total - free_kb;
    snap->mem_cached_kb = kib[MEM_CACHED];
    snap->swap_total_kb = kib[SWAP_TOTAL];
    snap->swap_used_kb = kib[SWAP_TOTAL] > kib[SWAP_FREE] ? kib[SWAP_TOTAL] - kib[SWAP_FREE] : 0;
}

}  // namespace

void sample_windows(sys_snapshot* snap, const win_ops* ops, bool sort_by_mem) {
    memset(snap, 0, sizeof *snap);
    strcpy(snap->platform, PLATFORM_NAME);

    // Static storage: the readings are far too large for the stack.
    static node_reading first, second;
    static process_window w;
    clear_reading(&first);
    clear_reading(&second);
    open_process_window(ops, &w);
    if (!read_processors(ops, &first)) return;
    ops->sleep_ms(ops->ctx, CPU_SAMPLE_MS);
    if (!read_processors(ops, &second)) return;
    fill_cpu(snap, first, second);
    close_process_window(ops, w, 100.0 * (snap->ncores > 0 ? snap->ncores : 1), snap->processes, &snap->proc_count,
                         sort_by_mem);

    read_computer_name(ops, second.host, sizeof second.host);
    read_processor_model(ops, &second);
    read_memory_status(ops, &second);
    read_cached_memory(ops, &second);
    read_page_files(ops, &second);
    read_uptime(ops, &second);
    // The volumes and interfaces last, after the window and as the exposition reads them, each
    // source marked as answered or not.
    second.collectors[COLLECT_FILESYSTEM].state = read_volumes(ops, &second) ? COLLECTOR_OK : COLLECTOR_FAILED;
    second.collectors[COLLECT_NETDEV].state = read_interfaces(ops, &second) ? COLLECTOR_OK : COLLECTOR_FAILED;
    memcpy(snap->host, second.host, sizeof snap->host);
    memcpy(snap->cpu_model, second.cpu_model, sizeof snap->cpu_model);
    fill_memory(snap, second);
    snap->uptime_sec = static_cast<double>(second.uptime_ms) / 1000.0;
    snap->ok = snap->mem_total_kb > 0 ? 1 : 0;
}
