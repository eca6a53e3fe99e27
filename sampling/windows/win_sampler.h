#pragma once
#include "sampling/snapshot.h"
#include "sampling/windows/win_ops.h"

// Fills `snap` completely through the Windows platform operations in `ops`, from two readings of
// the node around the CPU window: the processors' busy shares, each process's share of one CPU
// with its working set, name and state (of more than MAX_PROCS processes, those that rank first in
// the order of `sort_by_mem`), then the computer name, processor model, physical and cached
// memory, the page files as swap and the uptime. The outcome is snap->ok: 0 when the processors'
// times could not be read at both ends or there is no physical memory.
void sample_windows(sys_snapshot* snap, const win_ops* ops, bool sort_by_mem = false);
