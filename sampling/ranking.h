#pragma once
#include "sampling/snapshot.h"

// Orderings of process rows in the form qsort takes; each returns exactly -1, 0 or 1.
// By CPU: highest cpu first, then largest rss_kb. By memory: largest rss_kb first, then highest cpu.
int proc_cmp_cpu(const void* a, const void* b);
int proc_cmp_mem(const void* a, const void* b);

// Offers one process row to the record's table, so that the table ends up with the MAX_PROCS
// rows that go first in the order of `sort_by_mem` among all the rows offered, whatever their
// number. Appended while there is room; once the table is full it is kept as a heap whose first
// row is the one that goes last, and a newcomer takes that row's place only when it goes before
// it (ties keep the row offered first). Rows of a table filled this way are in no fixed order.
void keep_process(sys_snapshot* snap, const proc_row& row, bool sort_by_mem);

// Sorts the valid process rows of `snap` in place and returns how many of them to show:
// the smaller of proc_count and `top`.
int rank_processes(sys_snapshot* snap, bool sort_by_mem, int top);
