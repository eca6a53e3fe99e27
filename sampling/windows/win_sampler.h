#pragma once
#include "sampling/snapshot.h"
#include "sampling/windows/win_ops.h"

// Fills `snap` completely through the Windows platform operations in `ops`: computer name,
// CPU busy share over CPU_SAMPLE_MS, physical memory, page file as swap, uptime and one row per
// process with its working set (of more than MAX_PROCS processes, those that rank first in the
// order of `sort_by_mem`). The outcome is snap->ok.
void sample_windows(sys_snapshot* snap, const win_ops* ops, bool sort_by_mem = false);
