#pragma once
#include <stddef.h>
#include <stdint.h>

#include "sampling/reading_tables.h"

// /proc/self/mountinfo: the mounted file systems whose space is reported, and the figures that
// statvfs gives for each (see mount_stats.h).

// True for the file-system types left out by default: the pseudo and virtual ones (proc, sysfs,
// cgroup, devtmpfs, overlay, squashfs, ...); tmpfs is kept.
bool fstype_excluded(const char* fstype);

// True for the file-system types whose names are looked up in memory alone: the local disk and
// in-memory file systems and the kernel's pseudo ones (a mount point's path stays in the kernel's
// cache while the mount stands). A network or FUSE file system, the automounter and an overlay may
// ask a server, a daemon or the file systems below on a lookup, and so may any type not named.
bool fstype_lookups_in_memory(const char* fstype);

// True for the mount points left out by default: /dev, /proc, /run, /sys, /mnt, /media and what
// lies below them, and the container stores below /var/lib/docker/ and
// /var/lib/containers/storage/.
bool mountpoint_excluded(const char* mountpoint);

// Parses the file's text into `out`: one row per mount not excluded by type or mount point, the
// first of several with the same device, type and mount point. Malformed lines are skipped.
// A row at or below the mount point of any mount whose lookups may wait, excluded or not, is
// marked so (every row, where more such mounts stand than are kept track of, or one could not be
// read whole). Leaves every row unanswered.
void parse_mountinfo(const char* text, size_t len, mount_table* out);

// A hash of a mount's labels (device, type and mount point): the key of a row among the rows
// taken, and of the name a child takes while it asks that mount.
uint32_t mount_labels_hash(const mount_row& r);
