#include "sampling/counters.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

void clear_counters(node_counters* c) {
    // The process table is most of the record; its rows are written before they are read.
    memset(c, 0, offsetof(node_counters, processes));
    strcpy(c->platform, PLATFORM_NAME);
}

namespace {

bool before_by_cpu(const counter_proc_row& a, const counter_proc_row& b) {
    if (a.cpu_seconds != b.cpu_seconds) return a.cpu_seconds > b.cpu_seconds;
    return a.resident_bytes > b.resident_bytes;
}

bool before_by_resident(const counter_proc_row& a, const counter_proc_row& b) {
    if (a.resident_bytes != b.resident_bytes) return a.resident_bytes > b.resident_bytes;
    return a.cpu_seconds > b.cpu_seconds;
}

}  // namespace

void keep_counter_process(node_counters* c, const counter_proc_row& row, bool by_resident) {
    bool (*const before)(const counter_proc_row&, const counter_proc_row&) =
        by_resident ? before_by_resident : before_by_cpu;
    counter_proc_row* rows = c->processes;
    if (c->proc_rows < MAX_PROCS) {
        rows[c->proc_rows++] = row;
        if (c->proc_rows == MAX_PROCS) std::make_heap(rows, rows + MAX_PROCS, before);
        return;
    }
    // The heap's first row is the one that goes last: no row below it goes after it.
    if (!before(row, rows[0])) return;
    std::pop_heap(rows, rows + MAX_PROCS, before);
    rows[MAX_PROCS - 1] = row;
    std::push_heap(rows, rows + MAX_PROCS, before);
}

int rank_counter_processes(node_counters* c, bool by_resident, int top) {
    const int n = c->proc_rows < MAX_PROCS ? c->proc_rows : MAX_PROCS;
    if (n <= 0 || top <= 0) return 0;
    const int shown = top < n ? top : n;
    // Only the shown rows need their order.
    std::partial_sort(c->processes, c->processes + shown, c->processes + n,
                      by_resident ? before_by_resident : before_by_cpu);
    return shown;
}
