#include "sampling/linux/proc_reader.h"

#include <string.h>

#include "sampling/linux/proc_files.h"
#include "sampling/linux/process_walk.h"
#include "sampling/ranking.h"

namespace {

struct walk_state {
    node_reading* r;
    bool with_processes;
    bool sort_by_mem;
    const linux_clock_ops* clocks;
};

bool count_process(void* ctx, const process_stat& stat) {
    walk_state* w = static_cast<walk_state*>(ctx);
    node_reading* r = w->r;
    const unsigned char state = static_cast<unsigned char>(stat.row.state);
    // A process whose state could not be read is counted with the other unreadable ones, under 0.
    r->procs_in_state[state < PROC_STATE_SLOTS ? state : 0]++;
    if (!w->with_processes) return true;
    proc_row row = stat.row;
    row.read = PROC_READ_CPU | PROC_READ_RESIDENT;
    row.cpu = process_cpu_seconds(*w->clocks, stat);
    row.resident_bytes = static_cast<double>(stat.row.rss_kb) * 1024.0;
    keep_row(r->processes, &r->proc_rows, row, w->sort_by_mem);
    return true;
}

}  // namespace

void read_proc_source(int root_fd, const proc_source& source, node_reading* r) {
    // One buffer for every file, in static storage: the largest is far too big for the stack.
    static char buf[65536];
    const size_t cap = static_cast<size_t>(source.capacity) < sizeof buf ? static_cast<size_t>(source.capacity)
                                                                       : sizeof buf;
    const long n = source.whole ? read_whole(root_fd, source.path, buf, cap) : read_small(root_fd, source.path, buf, cap);
    if (n <= 0) return;
    source.parse(buf, n, n >= static_cast<long>(cap) - 1, r);
}

void read_proc_file(int root_fd, const char* path, node_reading* r) {
    int count;
    const proc_source* sources = proc_sources(&count);
    for (int i = 0; i < count; i++) {
        if (strcmp(sources[i].path, path) == 0) read_proc_source(root_fd, sources[i], r);
    }
}

void read_node_linux(node_reading* r, int root_fd, bool with_processes, const linux_clock_ops& machine_clocks,
                     bool sort_by_mem) {
    clear_reading(r);
    r->cpu_units_per_sec = stat_ticks_per_sec();
    int count;
    const proc_source* sources = proc_sources(&count);
    for (int i = 0; i < count; i++) {
        if (sources[i].use & FOR_EXPOSITION) read_proc_source(root_fd, sources[i], r);
    }
    const linux_clock_ops clocks = clocks_for_proc_root(root_fd, machine_clocks);
    walk_state w = {r, with_processes, sort_by_mem, &clocks};
    walk_process_stats(root_fd, count_process, &w);
    // Nothing found means the walk failed: a running machine has at least this process.
    for (int i = 0; i < PROC_STATE_SLOTS; i++) {
        if (r->procs_in_state[i] > 0) r->read |= READ_PROC_STATES;
    }
}
