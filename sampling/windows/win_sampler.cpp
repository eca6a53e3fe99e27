// The Windows sampler: two readings of the node around the CPU window, as on Linux. Just outside
// the window lie the two lists of the system's processes; just inside them, the two readings of
// the processors' times; inside, nothing but the wait. Everything else is read after the window,
// into the second reading.
#include "sampling/windows/win_sampler.h"

#include <string.h>

#include "sampling/counters_fill.h"
#include "sampling/window_figures.h"
#include "sampling/windows/win_process_window.h"
#include "sampling/windows/win_reading.h"

namespace {

// The first `n` processors together.
cpu_counts machine_row(const node_reading& r, int n) {
    cpu_counts total;
    memset(&total, 0, sizeof total);
    total.cpu = CPU_WHOLE_MACHINE;
    total.read = r.cpu_total.read;
    for (int i = 0; i < n && i < r.ncpus; i++) {
        for (int m = 0; m < CPU_MODES; m++) total.count[m] += r.cpus[i].count[m];
    }
    return total;
}

}  // namespace

void sample_windows(sys_snapshot* snap, const win_ops* ops, bool sort_by_mem) {
    clear_snapshot(snap);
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
    // The machine's row is the processors' own sum here: with a processor added in the window (a
    // rare hot add) both rows are summed over the processors of both, so that the newcomer's
    // times since boot do not count as work done in the window.
    if (first.ncpus != second.ncpus) {
        const int both = first.ncpus < second.ncpus ? first.ncpus : second.ncpus;
        first.cpu_total = machine_row(first, both);
        second.cpu_total = machine_row(second, both);
    }
    fill_cpu(snap, first, second);
    snap->proc_total = close_process_window(ops, w, 100.0 * (snap->ncores > 0 ? snap->ncores : 1), snap->processes, &snap->proc_count,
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
    fill_node_counters(snap, second);
    snap->ok = snap->mem_total_kb > 0 ? 1 : 0;
}
