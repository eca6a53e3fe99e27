#pragma once
#include <sys/timex.h>

#include "sampling/linux/mount_stats.h"
#include "sampling/linux/proc_parsers.h"
#include "sampling/linux/process_clock.h"

// Reading a proc tree whose root is open as `root_fd` (normally "/proc") into a reading.

// Reads the file of `source` and hands its text to the source's parser; a file that cannot be
// read leaves its fields unread. Returns how its collectors fared: absent (an optional file the
// kernel lacks), failed (unreadable, or without its figures) or ok, per collector of the source.
// `outcome` has a slot per collector; each of the source's collectors gets the worse of what it
// had and this file's outcome.
void read_proc_source(int root_fd, const proc_source& source, node_reading* r, uint8_t* outcome);

// The same for the source of the table with the path `path`, without the outcome.
void read_proc_file(int root_fd, const char* path, node_reading* r);

// The same for every source of the table whose `use` has one of the bits of `use`, in the table's
// order; each collector those sources feed gets its outcome and the time its files took, by the
// monotonic clock of `clocks`, in r->collectors.
void read_proc_sources(int root_fd, uint8_t use, const linux_clock_ops& clocks, node_reading* r);

// What the exposition reads besides the proc tree, as a small table so that tests and the
// fixture program can put fixed answers in its place.
struct linux_host_ops {
    void* ctx;
    // CLOCK_REALTIME in seconds since 1970.
    double (*realtime_seconds)(void* ctx);
    // uname(2).
    bool (*uname)(void* ctx, uname_info* out);
    // The os-release file, or null for the standard places (/etc, then /usr/lib).
    const char* os_release_path;
    // statvfs(2) on each mount, in children bounded by the two limits below (see stat_mounts).
    statvfs_ops statvfs;
    int mount_stall_ms;   // a mount that does not answer within this is a device error
    int mount_budget_ms;  // no more than this for all mounts together
    // The sys tree of the registered collectors ("/sys"), or null for none: then their files
    // under it fail.
    const char* sys_root;
    // adjtimex(2) asking only, or null where there is none to ask: then the clock's collector is
    // not run.
    int (*adjtimex)(void* ctx, struct timex* out);
};

// The table bound to this machine: a dead network mount costs the first scrape that meets it one
// stall and later ones nothing (its stuck child names it), and no scrape spends more than the
// budget on mounts, both well inside Prometheus's default scrape timeout of 10 s.
linux_host_ops system_host_ops();

// The space of the mounts already in r->mounts, each mount bounded by `host`: a mount that fails
// is a device error, not a failed source; a probe that cannot start fails the source "filesystem"
// instead, and blames no mount. Timed by `clocks` into that collector.
void stat_reading_mounts(int root_fd, const linux_host_ops& host, const linux_clock_ops& clocks, node_reading* r);

// The reading of the exposition: every source it uses, once each, timed by the monotonic clock
// of `clocks`, with each collector's outcome; then, only when `with_processes`, one walk over the
// processes' stat files (counts by state, and the rows, each with its CPU seconds from its
// CPU-time clock in `clocks`, or its stat ticks where the clock is refused or the tree is not this
// program's own "/proc"). Of more than MAX_PROCS processes the rows keep those that rank first in
// the order of `sort_by_mem` (keep_row). Without processes no per-process file is opened.
void read_node_linux(node_reading* r, int root_fd, bool with_processes, const linux_clock_ops& clocks,
                     const linux_host_ops& host, bool sort_by_mem = false);
