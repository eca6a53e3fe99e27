#include "sampling/ranking.h"

#include <algorithm>

int proc_cmp_cpu(const void* a, const void* b) {
    const proc_row* x = static_cast<const proc_row*>(a);
    const proc_row* y = static_cast<const proc_row*>(b);
    if (y->cpu > x->cpu) return 1;
    if (x->cpu > y->cpu) return -1;
    if (x->rss_kb < y->rss_kb) return 1;
    if (x->rss_kb > y->rss_kb) return -1;
    return 0;
}

int proc_cmp_mem(const void* a, const void* b) {
    const proc_row* x = static_cast<const proc_row*>(a);
    const proc_row* y = static_cast<const proc_row*>(b);
    if (x->rss_kb < y->rss_kb) return 1;
    if (x->rss_kb > y->rss_kb) return -1;
    if (y->cpu > x->cpu) return 1;
    if (x->cpu > y->cpu) return -1;
    return 0;
}

namespace {

// The order of the documents as a strict "goes before": rows that the ordering ties go by pid, so
// that the same rows give the same answer whatever order the process directory lists them in.
struct ranks_before {
    int (*cmp)(const void*, const void*);
    bool operator()(const proc_row& a, const proc_row& b) const {
        const int c = cmp(&a, &b);
        return c != 0 ? c < 0 : a.pid < b.pid;
    }
};

ranks_before order_of(bool sort_by_mem) { return {sort_by_mem ? proc_cmp_mem : proc_cmp_cpu}; }

}  // namespace

int rank_rows(proc_row* rows, int n, bool sort_by_mem, int top) {
    if (n > MAX_PROCS) n = MAX_PROCS;
    if (n <= 0) return 0;
    const int shown = top < n ? (top > 0 ? top : 0) : n;
    // In place, unlike the C library's qsort, which takes a heap buffer as large as the table
    // (and asks the kernel for the memory size first).
    std::sort(rows, rows + n, order_of(sort_by_mem));
    return shown;
}

int rank_processes(sys_snapshot* snap, bool sort_by_mem, int top) {
    return rank_rows(snap->processes, snap->proc_count, sort_by_mem, top);
}

void keep_row(proc_row* rows, int32_t* n, const proc_row& row, bool sort_by_mem) {
    const ranks_before before = order_of(sort_by_mem);
    if (*n < MAX_PROCS) {
        rows[(*n)++] = row;
        if (*n == MAX_PROCS) std::make_heap(rows, rows + MAX_PROCS, before);
        return;
    }
    // The heap's first row is the one that ranks last: no row below it ranks after it.
    if (!before(row, rows[0])) return;
    std::pop_heap(rows, rows + MAX_PROCS, before);
    rows[MAX_PROCS - 1] = row;
    std::push_heap(rows, rows + MAX_PROCS, before);
}
