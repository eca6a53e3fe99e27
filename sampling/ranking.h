#pragma once
#include "sampling/snapshot.h"

// Orderings of process rows in the form qsort takes; each returns exactly -1, 0 or 1.
// By CPU: highest cpu first, then largest rss_kb. By memory: largest rss_kb first, then highest cpu.
// rank_rows breaks their ties by pid, lowest first.
int proc_cmp_cpu(const void* a, const void* b);
int proc_cmp_mem(const void* a, const void* b);

// Orders the first `n` rows (at most MAX_PROCS) by proc_cmp_mem when `sort_by_mem`, else by
// proc_cmp_cpu, and returns how many of them to show: the smaller of n and `top` (0 when `top` is
// not above 0).
int rank_rows(proc_row* rows, int n, bool sort_by_mem, int top);

// The rows of a sample: rank_rows over its proc_count rows.
int rank_processes(sys_snapshot* snap, bool sort_by_mem, int top);
