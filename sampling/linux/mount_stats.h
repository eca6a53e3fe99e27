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
// one before it is a device error; the child is then killed (SIGKILL, reaped within a short
// bounded wait) and a new one carries on with the mounts after it, as long as `budget_ms`
// (counted from the call) lasts. Mounts not reached within the budget, and all of them when no
// child can be started, are device errors too. A failed statvfs is a device error. A child that
// does not die of SIGKILL (stuck where no signal reaches) is left behind; it is no longer waited
// for, and the kernel hands it to init when this process ends. Nothing is kept between calls.
void stat_mounts(mount_table* t, const statvfs_ops& ops, int stall_ms, int budget_ms);
