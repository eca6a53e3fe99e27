/*
 * Fills a node_reading from a proc tree and from the host. Each proc source's file is read into
 * one shared static buffer and handed to its parser. The per-collector outcomes of all sources are
 * merged, the larger state winning, and then written to r->collectors together with each
 * collector's summed time. read_node_linux fixes the order: clear the reading, read the exposition
 * sources, and stat the mounts in r->mounts only when the filesystem collector came out ok. It
 * then times the clock, uname and os-release collectors, runs the registered collectors against
 * the sys tree, and optionally walks every process's stat file.
 */
#include "sampling/linux/proc_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "sampling/linux/collector_reader.h"
#include "sampling/linux/os_release.h"
#include "sampling/linux/proc_files.h"
#include "sampling/linux/process_walk.h"
#include "sampling/linux/uname_info.h"
#include "sampling/ranking.h"

namespace {

// One buffer for every file, in static storage: the largest is far too big for the stack.
char text_buffer[PROC_TEXT_CAPACITY];
// The registered collectors' files, of which a socket table may be long; pages it does not reach
// are never touched.
char collector_text[1 << 20];

// Context passed through walk_process_stats's void pointer to count_process: the reading being
// filled, the ranking order keep_row uses, and the clocks chosen for this proc root.
struct walk_state {
    node_reading* r;
    bool sort_by_mem;
    const linux_clock_ops* clocks;
};

// Counts the process under its state byte, then builds a row with CPU seconds and resident bytes
// and offers it to keep_row; it always returns true, so the walk goes on to the end of the
// directory.
bool count_process(void* ctx, const process_stat& stat) {
    walk_state* w = static_cast<walk_state*>(ctx);
    node_reading* r = w->r;
    // The cast makes the state char a 0..255 index, so a byte above 127 cannot turn into a
    // negative slot.
    const unsigned char state = static_cast<unsigned char>(stat.row.state);
    // A process whose state could not be read is counted with the other unreadable ones, under 0.
    r->procs_in_state[state < PROC_STATE_SLOTS ? state : 0]++;
    proc_row row = stat.row;
    // Marks which row fields this walk filled, so a consumer can tell them from fields left
    // unread.
    row.read = PROC_READ_CPU | PROC_READ_RESIDENT;
    row.cpu = process_cpu_seconds(*w->clocks, stat);
    // The stat figure is in KiB: rss_kb 2048 gives 2097152 bytes.
    row.resident_bytes = static_cast<double>(stat.row.rss_kb) * 1024.0;
    keep_row(r->processes, &r->proc_rows, row, w->sort_by_mem);
    return true;
}

// Merges one source's result into outcome for each collector whose bit is set in `collectors`. A
// collector whose bit is also in `ok` counts as COLLECTOR_OK; the others take `otherwise`. Apart
// from the mixed case, a larger state value replaces a smaller one and never the reverse. For
// example, with bit 2 in collectors but not in ok, and otherwise FAILED, outcome[2] becomes FAILED
// unless it already holds a larger value.
void record(uint8_t* outcome, uint32_t collectors, uint32_t ok, uint8_t otherwise) {
    for (int c = 0; c < COLLECTORS; c++) {
        if (!(collectors & (1u << c))) continue;
        const uint8_t state = (ok & (1u << c)) ? static_cast<uint8_t>(COLLECTOR_OK) : otherwise;
        // Some of a source's files there and others not is no kernel without the source: a failure.
        const bool mixed = (state == COLLECTOR_ABSENT && outcome[c] == COLLECTOR_OK) ||
                           (state == COLLECTOR_OK && outcome[c] == COLLECTOR_ABSENT);
        if (mixed) {
            outcome[c] = COLLECTOR_FAILED;
        } else if (state > outcome[c]) {
            outcome[c] = state;
        }
    }
}

// Seconds since 1970 as a double, with tv_nsec added as a fraction: 5 s and 250000000 ns give
// 5.25.
double system_realtime(void*) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool system_uname(void*, uname_info* out) { return read_uname(out); }

int system_adjtimex(void*, struct timex* out) {
    memset(out, 0, sizeof *out);  // modes 0: read only
    // Returns adjtimex's own result: the clock state on success, -1 on error.
    return adjtimex(out);
}

// Runs `read`, which tells whether it got its figures, as the whole of collector `c`.
template <typename Read>
void timed_collector(node_reading* r, collector c, const linux_clock_ops& clocks, Read read) {
    // The collector's state and duration are assigned, not merged, so anything collector c held
    // before is replaced.
    const int64_t start = clocks.monotonic_ns(clocks.ctx);
    const bool ok = read();
    r->collectors[c] = {ok ? static_cast<uint8_t>(COLLECTOR_OK) : static_cast<uint8_t>(COLLECTOR_FAILED),
                        monotonic_since(clocks, start)};
}

}  // namespace

void read_proc_source(int root_fd, const proc_source& source, node_reading* r, uint8_t* outcome) {
    // Clamped to the shared buffer: a source asking for more than sizeof text_buffer reads at most
    // that much.
    const size_t cap = static_cast<size_t>(source.capacity) < sizeof text_buffer ? static_cast<size_t>(source.capacity)
                                                                               : sizeof text_buffer;
    // errno is cleared first so that the ENOENT test below sees only what this read set.
    errno = 0;
    const long n = source.whole ? read_whole(root_fd, source.path, text_buffer, cap)
                                : read_small(root_fd, source.path, text_buffer, cap);
    if (n < 0) {
        // Only an optional source's missing file counts as absent; a missing required file, or any
        // other error, fails every collector of the source.
        const bool absent = source.optional && errno == ENOENT;
        record(outcome, source.collectors, 0, absent ? COLLECTOR_ABSENT : COLLECTOR_FAILED);
        return;
    }
    // An empty file gives no ok bits, so each collector of the source fails. The third argument
    // tells the parser its text may be cut; it is true when the read came within one byte of cap.
    const uint32_t ok = n > 0 ? source.parse(text_buffer, n, n >= static_cast<long>(cap) - 1, r) : 0;
    record(outcome, source.collectors, ok, COLLECTOR_FAILED);
}

// Reads every table entry with this path, using a local outcome array that is then dropped, so the
// collector states in r are left as they were.
void read_proc_file(int root_fd, const char* path, node_reading* r) {
    int count;
    const proc_source* sources = proc_sources(&count);
    uint8_t outcome[COLLECTORS] = {};
    for (int i = 0; i < count; i++) {
        if (strcmp(sources[i].path, path) == 0) read_proc_source(root_fd, sources[i], r, outcome);
    }
}

void read_proc_sources(int root_fd, uint8_t use, const linux_clock_ops& clocks, node_reading* r) {
    int count;
    const proc_source* sources = proc_sources(&count);
    uint8_t outcome[COLLECTORS] = {};
    for (int i = 0; i < count; i++) {
        // Only sources sharing a bit with `use` run. Each one's elapsed time is added to every
        // collector it feeds, so a collector fed by two files gets their sum.
        if (!(sources[i].use & use)) continue;
        const int64_t start = clocks.monotonic_ns(clocks.ctx);
        read_proc_source(root_fd, sources[i], r, outcome);
        const int64_t took = monotonic_since(clocks, start);
        for (int c = 0; c < COLLECTORS; c++) {
            if (sources[i].collectors & (1u << c)) add_duration(&r->collectors[c].duration_ns, took);
        }
    }
    // Slots still at COLLECTOR_NOT_RUN are skipped, which keeps whatever state r already held for
    // collectors no selected source feeds.
    for (int c = 0; c < COLLECTORS; c++) {
        if (outcome[c] != COLLECTOR_NOT_RUN) r->collectors[c].state = outcome[c];
    }
}

linux_host_ops system_host_ops() {
    // Field order follows linux_host_ops: no ctx, wall clock, uname, default os-release places,
    // statvfs ops, a 1000 ms stall per mount, a 3000 ms budget for all mounts, "/sys" and
    // adjtimex.
    return linux_host_ops{nullptr, system_realtime, system_uname, nullptr, system_statvfs(), 1000, 3000, "/sys",
                          system_adjtimex};
}

void stat_reading_mounts(int root_fd, const linux_host_ops& host, const linux_clock_ops& clocks, node_reading* r) {
    const int64_t start = clocks.monotonic_ns(clocks.ctx);
    collector_result& result = r->collectors[COLLECT_FILESYSTEM];
    // The probe runs only when the filesystem source parsed, since r->mounts comes from it; the
    // elapsed time is added in either case.
    if (result.state == COLLECTOR_OK &&
        !stat_mounts(&r->mounts, host.statvfs, mount_bounds{host.mount_stall_ms, host.mount_budget_ms}, root_fd)) {
        result.state = COLLECTOR_FAILED;
    }
    add_duration(&result.duration_ns, monotonic_since(clocks, start));
}

void read_node_linux(node_reading* r, int root_fd, bool with_processes, const linux_clock_ops& clocks,
                     const linux_host_ops& host, bool sort_by_mem) {
    // Cleared first so nothing from an earlier reading survives. The mount probe must follow
    // read_proc_sources, because it reads the filesystem state and r->mounts set there.
    clear_reading(r);
    r->cpu_units_per_sec = stat_ticks_per_sec();
    read_proc_sources(root_fd, FOR_EXPOSITION, clocks, r);
    stat_reading_mounts(root_fd, host, clocks, r);

    timed_collector(r, COLLECT_TIME, clocks, [&] {
        r->time_seconds = host.realtime_seconds(host.ctx);
        r->read |= READ_TIME;
        return true;
    });
    timed_collector(r, COLLECT_UNAME, clocks, [&] { return host.uname(host.ctx, &r->uname); });
    timed_collector(r, COLLECT_OS, clocks,
                    [&] { return read_os_release(host.os_release_path, text_buffer, sizeof text_buffer, &r->os); });

    // sys_fd stays -1 when there is no sys root or the open fails; env carries it and the large
    // collector buffer to every registered collector.
    const int sys_fd = host.sys_root ? open(host.sys_root, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const collector_env env = {root_fd, sys_fd, collector_text, sizeof collector_text, host.ctx, host.adjtimex};
    read_registered(r, env, clocks);
    if (sys_fd >= 0) close(sys_fd);

    if (!with_processes) return;
    // May swap in refused process clocks, so every row's CPU then comes from stat ticks.
    const linux_clock_ops process_clocks = clocks_for_proc_root(root_fd, clocks);
    walk_state w = {r, sort_by_mem, &process_clocks};
    walk_process_stats(root_fd, count_process, &w);
    // Nothing found means the walk failed: a running machine has at least this process.
    for (int i = 0; i < PROC_STATE_SLOTS; i++) {
        if (r->procs_in_state[i] > 0) r->read |= READ_PROC_STATES;
    }
}
