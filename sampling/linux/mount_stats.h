#pragma once
#include <sys/statvfs.h>

#include "sampling/linux/mountinfo.h"

// The space and inode figures of each mount, from statvfs. A mount whose server is gone (a dead
// network file system) blocks statvfs for minutes, so the calls run in one forked child that
// writes each answer to a pipe as it comes, while the caller waits with a deadline.

// The statvfs call, replaceable for tests. Returns 0 or -1 like statvfs. Called only in the child.
struct statvfs_ops {
    void* ctx;
    int (*stat)(void* ctx, const char* path, struct statvfs* out);
};

// statvfs(2) itself.
statvfs_ops system_statvfs();

// Fills the figures of every row of `t`. A mount that does not answer within `stall_ms` of the
// one before it is a device error; the child is then killed and a new one carries on with the
// mounts after it, as long as `budget_ms` (counted from the call) lasts. Mounts not reached within
// the budget, and all of them when no child can be started, are device errors too. A failed
// statvfs is a device error. Nothing waits past the budget: a child that cannot be reaped at once
// is left to be reaped when the process ends. A mount on which a child of an earlier request is
// still stuck is a device error at once, without another call: the child holds a token for each
// mount while it asks (an abstract socket name, freed by the kernel when the child ends).
void stat_mounts(mount_table* t, const statvfs_ops& ops, int stall_ms, int budget_ms);
