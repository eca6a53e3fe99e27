#pragma once
#include "sampling/snapshot.h"

// Orderings of process rows in the form qsort takes; each returns exactly -1, 0 or 1.
// By CPU: highest cpu first, then largest rss_kb. By memory: largest rss_kb first, then highest cpu.
// rank_rows and keep_row break their ties by pid, lowest first.
int proc_cmp_cpu(const void* a, const void* b);
int proc_cmp_mem(const void* a, const void* b);

// Orders the first `n` rows (at most MAX_PROCS) by proc_cmp_mem when `sort_by_mem`, else by
// proc_cmp_cpu, and returns how many of them to show: the smaller of n and `top` (0 when `top` is
// not above 0).
int rank_rows(proc_row* rows, int n, bool sort_by_mem, int top);

// The rows of a sample: rank_rows over its proc_count rows.
int rank_processes(sys_snapshot* snap, bool sort_by_mem, int top);

// Offers one row to a table of MAX_PROCS rows holding `*n`, so that the table ends up with the
// rows that rank_rows puts first among all the rows offered, however many: a node may run more
// processes than the table holds, and the largest may be the last listed. Appended while there
// is room; once the table is full it is kept as a heap whose first row is the one that ranks
// last, and a newcomer takes that row's place only when it ranks before it. Rows of a table
// filled this way are in no fixed order until rank_rows orders them.
void keep_row(proc_row* rows, int32_t* n, const proc_row& row, bool sort_by_mem);
