#include "sampling/windows/win_process_window.h"

#include <string.h>

#include <algorithm>

#include "sampling/ranking.h"
#include "sampling/windows/win_reading.h"

namespace {

// A list's moment: half way through the call that built it, since the call takes a while on a
// crowded node and its processes were read at some point within it.
uint64_t list_moment(uint64_t before, uint64_t after) { return after > before ? before + (after - before) / 2 : before; }

bool by_pid(const window_process& a, const window_process& b) { return a.pid < b.pid; }

const window_process* first_reading(const process_window& w, uint32_t pid) {
    const window_process key = {pid, 0, 0};
    const window_process* end = w.first + w.count;
    const window_process* at = std::lower_bound(w.first, end, key, by_pid);
    return at != end && at->pid == pid ? at : nullptr;
}

uint64_t cpu_of(const win_system_process& p) { return p.kernel + p.user; }

}  // namespace

void open_process_window(const win_ops* ops, process_window* w) {
    w->count = 0;
    w->opened = false;
    const uint64_t before = ops->system_time(ops->ctx);
    void* cursor = ops->query_system_processes(ops->ctx);
    if (!cursor) return;
    const uint64_t after = ops->system_time(ops->ctx);
    win_system_process p;
    memset(&p, 0, sizeof p);
    while (ops->next_system_process(ops->ctx, &cursor, &p)) {
        if (p.pid == WIN_IDLE_PROCESS || w->count >= MAX_WINDOW_PROCESSES) continue;
        w->first[w->count++] = {p.pid, p.create_time, cpu_of(p)};
    }
    ops->end_system_processes(ops->ctx);
    std::sort(w->first, w->first + w->count, by_pid);
    w->opened = true;
    w->opened_at = list_moment(before, after);
}

char process_state(const win_ops* ops, const win_system_process& p) {
    uint32_t suspended = 0, listed = 0;
    for (uint32_t i = 0; i < p.threads; i++) {
        win_thread t;
        memset(&t, 0, sizeof t);
        if (!ops->process_thread(ops->ctx, &p, i, &t)) break;
        listed++;
        if (t.state == WIN_THREAD_RUNNING || t.state == WIN_THREAD_READY || t.state == WIN_THREAD_STANDBY ||
            t.state == WIN_THREAD_DEFERRED_READY) {
            return 'R';
        }
        if (t.state == WIN_THREAD_WAITING && t.wait_reason == WIN_WAIT_SUSPENDED) suspended++;
    }
    return listed > 0 && suspended == listed ? 'T' : 'S';
}

int32_t close_process_window(const win_ops* ops, const process_window& w, double max_pct, proc_row* rows,
                             int32_t* nrows, bool sort_by_mem) {
    if (!w.opened) return 0;
    const uint64_t before = ops->system_time(ops->ctx);
    void* cursor = ops->query_system_processes(ops->ctx);
    if (!cursor) return 0;
    int32_t offered = 0;
    const uint64_t closed_at = list_moment(before, ops->system_time(ops->ctx));
    win_system_process p;
    memset(&p, 0, sizeof p);
    while (ops->next_system_process(ops->ctx, &cursor, &p)) {
        if (p.pid == WIN_IDLE_PROCESS) continue;
        proc_row row = system_process_row(p);
        row.state = process_state(ops, p);
        const window_process* before_window = first_reading(w, p.pid);
        uint64_t used = 0, interval = 0;
        if (before_window && before_window->create_time == p.create_time) {
            used = cpu_of(p) > before_window->cpu ? cpu_of(p) - before_window->cpu : 0;
            interval = closed_at > w.opened_at ? closed_at - w.opened_at : 0;
        } else if (p.create_time > w.opened_at && p.create_time < closed_at) {
            // Started inside the window, on a new pid or on one that another process had: all its
            // time is the window's, since its start.
            used = cpu_of(p);
            interval = closed_at - p.create_time;
        }
        // Otherwise a process that was there before the window but not in the first list has no
        // first reading to count from: no figure rather than one of its whole life.
        if (used > 0 && interval > 0) {
            const double pct = static_cast<double>(used) / static_cast<double>(interval) * 100.0;
            row.cpu = pct < max_pct ? pct : max_pct;
        }
        keep_row(rows, nrows, row, sort_by_mem);
        offered++;
    }
    ops->end_system_processes(ops->ctx);
    return offered;
}
