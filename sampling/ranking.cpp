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

int rank_rows(proc_row* rows, int n, bool sort_by_mem, int top) {
    if (n > MAX_PROCS) n = MAX_PROCS;
    if (n <= 0) return 0;
    const int shown = top < n ? (top > 0 ? top : 0) : n;
    // In place, unlike the C library's qsort, which takes a heap buffer as large as the table
    // (and asks the kernel for the memory size first). Rows that the ordering ties go by pid, so
    // that the same rows give the same answer whatever order the process directory lists them in.
    int (*const cmp)(const void*, const void*) = sort_by_mem ? proc_cmp_mem : proc_cmp_cpu;
    std::sort(rows, rows + n, [cmp](const proc_row& a, const proc_row& b) {
        const int c = cmp(&a, &b);
        return c != 0 ? c < 0 : a.pid < b.pid;
    });
    return shown;
}

int rank_processes(sys_snapshot* snap, bool sort_by_mem, int top) {
    return rank_rows(snap->processes, snap->proc_count, sort_by_mem, top);
}
