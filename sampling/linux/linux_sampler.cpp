// The Linux sampler: every figure but the processes' CPU time comes from the kernel's text files
// under a proc root, read relative to the root's directory handle.
//
// The CPU window holds nothing but the wait, so that the machine's figures do not count the
// probe. Just outside it lie the two readings of the processes' CPU clocks; just inside those,
// the two readings of "stat". The processes' stat files are read after the window, once each:
// they give each start time after both readings, so a pid taken over by a new process in the
// meantime is caught, and a process that ended in the window has no row.
#include "sampling/linux/linux_sampler.h"

#include <string.h>

#include "sampling/counters_fill.h"
#include "sampling/linux/cpu_window.h"
#include "sampling/linux/proc_reader.h"
#include "sampling/linux/process_walk.h"
#include "sampling/ranking.h"
#include "sampling/window_figures.h"

void sample_linux(sys_snapshot* snap, int root_fd, const linux_clock_ops& machine_clocks, bool sort_by_mem) {
    sample_linux(snap, root_fd, machine_clocks, nullptr, sort_by_mem);
}

void sample_linux(sys_snapshot* snap, int root_fd, const linux_clock_ops& machine_clocks, const linux_host_ops* host,
                  bool sort_by_mem) {
    clear_snapshot(snap);
    strcpy(snap->platform, PLATFORM_NAME);

    // Static storage: each reading is far too large for the stack.
    static node_reading first, second;
    clear_reading(&first);
    clear_reading(&second);
    // The readings of every listed process: some 3 MiB, far too large for the stack (a CGI server
    // may give the program no more than 64 KiB of it).
    static window_readings w;
    const linux_clock_ops clocks = clocks_for_proc_root(root_fd, machine_clocks);
    open_readings(root_fd, clocks, &w);
    read_proc_sources(root_fd, FOR_WINDOW, clocks, &first);
    if (!(first.read & READ_CPU_TOTAL)) return;
    // Stamped once the first reading is in: a process held up in that read (a loaded scheduler)
    // must still wait the whole window, or the two readings come back to back and read 0 %.
    const int64_t window_start = clocks.monotonic_ns(clocks.ctx);
    clocks.sleep_until(clocks.ctx, window_start + static_cast<int64_t>(CPU_SAMPLE_MS) * 1000000);
    read_proc_sources(root_fd, FOR_WINDOW, clocks, &second);
    if (!(second.read & READ_CPU_TOTAL)) return;
    close_readings(clocks, &w);
    fill_cpu(snap, first, second);

    // One stat file per process listed at the first reading. A process started since then shows
    // from the next request on. Each is offered to the table, which keeps the largest.
    const double max_pct = 100.0 * (snap->ncores > 0 ? snap->ncores : 1);
    for (int i = 0; i < w.count; i++) {
        process_stat stat;
        if (!read_process_stat(root_fd, w.p[i].pid, &stat)) continue;  // ended
        double pct;
        if (!window_cpu_pct(w, i, stat, clocks.monotonic_ns(clocks.ctx), max_pct, &pct)) continue;
        stat.row.cpu = pct;
        snap->proc_total++;
        keep_row(snap->processes, &snap->proc_count, stat.row, sort_by_mem);
    }

    read_proc_sources(root_fd, FOR_DOCUMENT, clocks, &second);
    memcpy(snap->host, second.host, sizeof snap->host);
    memcpy(snap->cpu_model, second.cpu_model, sizeof snap->cpu_model);
    fill_memory(snap, second);
    snap->uptime_sec = (second.read & READ_UPTIME) ? static_cast<double>(second.uptime_ms) / 1000.0 : 0;
    if (second.read & READ_LOAD) {
        snap->load1 = second.load[0];
        snap->load5 = second.load[1];
        snap->load15 = second.load[2];
        snap->load_available = 1;
    }
    // The mounts' space after the window, never in it: a hanging mount costs its bounded stall.
    if (host) {
        stat_reading_mounts(root_fd, *host, clocks, &second);
        fill_node_counters(snap, second);
    }
    snap->ok = snap->mem_total_kb > 0 ? 1 : 0;
}
