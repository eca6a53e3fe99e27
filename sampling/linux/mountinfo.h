#pragma once
#include <stddef.h>
#include <stdint.h>

// /proc/self/mountinfo: the mounted file systems whose space is reported, and the figures that
// statvfs gives for each (see mount_stats.h).

constexpr int MAX_MOUNTS = 128;
constexpr size_t MOUNT_DEVICE_CAP = 128;
constexpr size_t MOUNT_FSTYPE_CAP = 32;
constexpr size_t MOUNT_POINT_CAP = 256;

struct mount_row {
    char device[MOUNT_DEVICE_CAP];     // the mount source, unescaped ("none" where the kernel has none)
    char fstype[MOUNT_FSTYPE_CAP];     // with a subtype as "fuse.sshfs"
    char mountpoint[MOUNT_POINT_CAP];  // unescaped: "\040" is a space again
    bool readonly;                     // "ro" among the mount's options or its file system's
    // Filled by stat_mounts. A mount is either answered or a device error; only an answered
    // mount has the five figures.
    bool answered;
    bool device_error;  // statvfs failed, or did not answer in time
    uint64_t size_bytes;
    uint64_t free_bytes;
    uint64_t avail_bytes;  // free to unprivileged users
    uint64_t files;
    uint64_t files_free;
};

struct mount_table {
    int count;
    int dropped;       // reported mounts beyond MAX_MOUNTS, left out
    int too_long;      // mounts whose source or mount point does not fit, left out
    mount_row rows[MAX_MOUNTS];
};

// True for the file-system types left out by default: the pseudo and virtual ones (proc, sysfs,
// cgroup, devtmpfs, overlay, squashfs, ...); tmpfs is kept.
bool fstype_excluded(const char* fstype);

// True for the mount points left out by default: /dev, /proc, /run, /sys, /mnt, /media and what
// lies below them, and the container stores below /var/lib/docker/ and
// /var/lib/containers/storage/.
bool mountpoint_excluded(const char* mountpoint);

// Parses the file's text into `out`: one row per mount not excluded by type or mount point, the
// first of several with the same device, type and mount point. Malformed lines are skipped.
// Leaves every row unanswered.
void parse_mountinfo(const char* text, size_t len, mount_table* out);

// Reads "self/mountinfo" under the proc root `proc_fd` with `scratch` (cap bytes) for the text.
// False, with an empty table, when the file cannot be read.
bool read_mountinfo(int proc_fd, char* scratch, size_t cap, mount_table* out);
