#pragma once
#include <stdint.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include "sampling/linux/mountinfo.h"

// The space and inode figures of each mount, from statvfs. A mount whose server is gone (a dead
// network or FUSE file system) blocks statvfs for minutes or for good, so those calls run in
// forked children that write each answer to a pipe as it comes, while the caller waits with
// deadlines. A local file system that keeps its counts in memory answers at once whatever its
// device does, and is asked directly: a node with only such mounts starts no child.

// The statvfs call and the fork, replaceable for tests. `stat` returns 0 or -1 like statvfs and
// is called in a child, or in the caller for a mount that answers from memory; `fork_child`,
// when set, stands in for fork(2).
struct statvfs_ops {
    void* ctx;
    int (*stat)(void* ctx, const char* path, struct statvfs* out);
    pid_t (*fork_child)(void* ctx);
};

// statvfs(2) and fork(2) themselves.
statvfs_ops system_statvfs();

// The bounds of the calls: a mount that has not answered `stall_ms` after its child began on it
// is a device error; no more than `budget_ms` for all of them together.
struct mount_bounds {
    int stall_ms;
    int budget_ms;
};

// True for the file systems whose statvfs reads counts kept in memory and never waits for a device
// or a server: ext2/3/4, tmpfs and ramfs, unless a quota option is on (a project quota is read
// from the quota files, through the device) or the mount lies at or below a mount whose lookups
// may wait (a tmpfs inside an NFS or FUSE tree: the path to it is looked up there). Every other
// type, and any type not known here, is asked by a child: XFS among them, whose statvfs waits for
// pending inode work on some kernels.
bool stat_answers_from_memory(const mount_row& m);

// The name a child takes (its comm, 15 characters) while it asks one mount: "ravlen/" and a hash
// of the mount's device, type and mount point in 8 hex digits. A child stuck in that mount keeps
// it, so later scrapes know the mount hangs without asking it again.
void mount_child_name(const mount_row& m, char out[16]);

// Fills the figures of every row of `t`. The mounts that answer from memory are asked directly; for
// the others a child starts on the first and answers them in order; when a mount keeps it waiting a
// moment (well below the stall), another child takes the mounts after it, at most a few children at
// once, so that mounts that hang side by side cost the healthy ones after them that moment each,
// not the stall. A mount that does not answer within the stall is a device error and its child is
// killed (SIGKILL; all killed children are reaped together in one short bounded wait at the end);
// one that SIGKILL does not end (stuck where no signal reaches) is left behind under the mount's
// name. Before any child starts, the process table under `proc_fd` (-1: not looked at) is searched
// for such a child of an earlier scrape: one in uninterruptible sleep (D) for at least the stall;
// its mount is a device error at once, asked by no child. A failed statvfs is a device error; so
// are mounts not reached within the budget. Children hold nothing of the caller's: standard input,
// output and error are /dev/null, every other descriptor but their pipe is closed, and the
// environment's strings are blanked before the first call. Returns false when a child was needed
// and none could be started (fork or pipe failed): the mounts left unasked are then removed from
// the table, since nothing is known of them.
bool stat_mounts(mount_table* t, const statvfs_ops& ops, const mount_bounds& bounds, int proc_fd);
