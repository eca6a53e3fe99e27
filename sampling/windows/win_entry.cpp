// The Windows program's entry points into its sampler: the operations bound to kernel32.
#include "sampling/reading.h"
#include "sampling/snapshot.h"
#include "sampling/windows/win_ops.h"
#include "sampling/windows/win_reading.h"
#include "sampling/windows/win_sampler.h"

void sample_system(sys_snapshot* snap, bool sort_by_mem) {
    const win_ops ops = kernel32_ops();
    sample_windows(snap, &ops, sort_by_mem);
}

void read_node(node_reading* r, bool with_processes, bool sort_by_mem) {
    const win_ops ops = kernel32_ops();
    read_node_windows(r, &ops, with_processes, sort_by_mem);
}
