/*
 * Fills node_counters from a proc tree open as a directory descriptor: read_counters_linux clears
 * them, then reads stat, meminfo, loadavg, the host and CPU model names, and walks every process's
 * stat, each source setting its have bit only when it was read. count_process tallies processes by
 * state and, when rows are wanted, passes each one with its CPU seconds and resident bytes to
 * keep_counter_process. read_counters opens the machine's /proc itself and leaves the counters
 * cleared when it cannot.
 */
#include "sampling/linux/linux_counters.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "sampling/linux/proc_files.h"
#include "sampling/linux/proc_text.h"
#include "sampling/linux/process_walk.h"
#include "sampling/linux/system_figures.h"

namespace {

struct walk_state {
    node_counters* c;
    bool with_processes;
    bool by_resident;
    const linux_clock_ops* clocks;
};

bool count_process(void* ctx, const process_stat& stat) {
    walk_state* w = static_cast<walk_state*>(ctx);
    node_counters* c = w->c;
    const unsigned char state = static_cast<unsigned char>(stat.row.state);
    // A process whose state could not be read is counted with the other unreadable ones, under 0.
    c->procs_in_state[state < PROC_STATE_SLOTS ? state : 0]++;
    if (!w->with_processes) return true;
    counter_proc_row row;
    row.pid = stat.row.pid;
    row.measured = PROC_CPU | PROC_RESIDENT;
    memcpy(row.name, stat.row.name, sizeof row.name);
    row.cpu_seconds = process_cpu_seconds(*w->clocks, stat);
    // rss_kb is in KiB: 2048 becomes 2097152 bytes.
    row.resident_bytes = static_cast<double>(stat.row.rss_kb) * 1024.0;
    keep_counter_process(c, row, w->by_resident);
    return true;
}

void read_stat(node_counters* c, int root_fd, double ticks_per_sec) {
    static char buf[65536];  // far too large for the stack a CGI server may give the program
    const long n = read_whole(root_fd, "stat", buf, sizeof buf);
    if (n <= 0) return;
    cpu_time_row total = {};
    bool have_total = false;
    // The third argument says whether the read filled the buffer to its last byte but one.
    for_each_cpu_line(buf, n, n >= static_cast<long>(sizeof buf) - 1, [&](int32_t core, const int64_t* v) {
        cpu_time_row* row = nullptr;
        // Per-CPU lines past MAX_CORES are ignored, and only the first total line (core below 0)
        // is kept.
        if (core >= 0 && c->ncpus < MAX_CORES) {
            row = &c->cpus[c->ncpus++];
        } else if (core < 0 && !have_total) {
            row = &total;
            have_total = true;
        }
        if (!row) return;
        memset(row, 0, sizeof *row);
        row->cpu = core;
        for (int mode = 0; mode < CPU_STAT_FIELDS; mode++) {
            if (v[mode] < 0) continue;  // an older kernel's shorter line
            row->modes |= 1u << mode;
            // Each present mode sets its bit in modes; 250 ticks at 100 per second become 2.5
            // seconds.
            row->seconds[mode] = static_cast<double>(v[mode]) / ticks_per_sec;
        }
    });
    // Without per-CPU lines the total line stands for the machine.
    if (c->ncpus == 0 && have_total) c->cpus[c->ncpus++] = total;

    // The leading line feed makes "btime" match only at the start of a line after the first; 7 is
    // that prefix's length.
    const char* btime = strstr(buf, "\nbtime ");
    if (btime) {
        text_cursor line = {btime + 7, buf + n};
        int64_t seconds;
        // A boot time of zero or less leaves HAVE_BOOT_TIME unset.
        if (read_int(&line, &seconds) && seconds > 0) {
            c->boot_time_seconds = static_cast<double>(seconds);
            c->have |= HAVE_BOOT_TIME;
        }
    }
}

void read_memory_bytes(node_counters* c, int root_fd) {
    meminfo m;
    if (!read_meminfo(root_fd, &m)) return;
    const struct {
        double* bytes;
        meminfo_key key;
        uint32_t bit;
    } figures[] = {
        {&c->mem_total_bytes, MEM_TOTAL, HAVE_MEM_TOTAL},
        {&c->mem_available_bytes, MEM_AVAILABLE, HAVE_MEM_AVAILABLE},
        {&c->mem_cached_bytes, MEM_CACHED, HAVE_MEM_CACHED},
        {&c->swap_total_bytes, SWAP_TOTAL, HAVE_SWAP_TOTAL},
        {&c->swap_free_bytes, SWAP_FREE, HAVE_SWAP_FREE},
    };
    for (const auto& f : figures) {
        // A key meminfo did not list keeps its cleared value and leaves its have bit off.
        if (!m.seen[f.key]) continue;
        *f.bytes = m.kib[f.key] * 1024.0;
        c->have |= f.bit;
    }
    // The page cache together with reclaimable kernel slabs, as the dashboard's cached figure.
    if (m.seen[MEM_CACHED] && m.seen[MEM_RECLAIMABLE]) c->mem_cached_bytes += m.kib[MEM_RECLAIMABLE] * 1024.0;
}

}  // namespace

void read_counters_linux(node_counters* c, int root_fd, bool with_processes, const linux_clock_ops& machine_clocks,
                         bool by_resident) {
    // Clearing first means any source that fails below leaves zeros and its have bit unset.
    clear_counters(c);
    read_stat(c, root_fd, stat_ticks_per_sec());
    read_memory_bytes(c, root_fd);
    double load[3];
    if (read_loadavg(root_fd, load)) {
        c->load1 = load[0];
        c->load5 = load[1];
        c->load15 = load[2];
        c->have |= HAVE_LOAD;
    }
    read_host_name(root_fd, c->host, sizeof c->host);
    read_cpu_model_name(root_fd, c->cpu_model, sizeof c->cpu_model);

    // The process clocks come from clocks_for_proc_root for this tree, not straight from the
    // clocks passed in.
    const linux_clock_ops clocks = clocks_for_proc_root(root_fd, machine_clocks);
    walk_state w = {c, with_processes, by_resident, &clocks};
    walk_process_stats(root_fd, count_process, &w);
    // Nothing found means the walk failed: a running machine has at least this process.
    for (int i = 0; i < PROC_STATE_SLOTS; i++) {
        if (c->procs_in_state[i] > 0) c->have |= HAVE_PROC_COUNT;
    }
}

void read_counters(node_counters* c, bool with_processes, bool by_resident) {
    // Without /proc the counters are cleared and nothing else is read.
    const int root_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        clear_counters(c);
        return;
    }
    read_counters_linux(c, root_fd, with_processes, system_clock_ops(), by_resident);
    close(root_fd);
}
