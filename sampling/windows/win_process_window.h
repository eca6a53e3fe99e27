#pragma once
#include <stdint.h>

#include "sampling/snapshot.h"
#include "sampling/windows/win_ops.h"

// Each process's CPU time at both ends of the CPU window, from one list of the system's processes
// at each end, and the share of one CPU it used in between. No process is opened.

struct window_process {
    uint32_t pid;
    uint64_t create_time;  // with the pid, what makes a process the same one at both ends
    uint64_t cpu;          // kernel and user time, 100 ns units
};

// Room for the processes of any ordinary node; a process listed beyond it at the first end
// counts as one that was not there.
#define MAX_WINDOW_PROCESSES 32768

struct process_window {
    window_process first[MAX_WINDOW_PROCESSES];  // ordered by pid once the first list is read
    int32_t count;
    bool opened;         // the first list was read
    uint64_t opened_at;  // the system time of the first list, 100 ns units since 1601
};

// The first list, just before the window opens.
void open_process_window(const win_ops* ops, process_window* w);

// The second list, just after the window closes: a row for each process in it but the idle
// process, offered to the table rows[0..*nrows) by keep_row, with its share of one CPU over its
// part of the window (at most `max_pct`), its working set, its name and its state. A process that
// was at the first end counts from there; one that started since counts from its start; one
// whose pid is another's now counts as new. No rows when either list could not be read. Returns
// the number of processes offered, rows or not.
int32_t close_process_window(const win_ops* ops, const process_window& w, double max_pct, proc_row* rows,
                          int32_t* nrows, bool sort_by_mem);

// The state of a process from its threads: 'R' when one is running or ready to, 'T' when every
// one is suspended, 'S' otherwise.
char process_state(const win_ops* ops, const win_system_process& p);
