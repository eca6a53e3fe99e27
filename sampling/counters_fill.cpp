/*
 * Copies the mount, disk and network figures of a node reading into the sample record, each only
 * when its collector answered. fill_node_counters stamps the record with the reading's uptime when
 * that was read, then hands each answered table to its filler. Each filler rebuilds its list from
 * zero, stops at the record's cap and marks the list as read.
 */
#include "sampling/counters_fill.h"

#include <string.h>

// With this bound, the cap in fill_nets never drops an interface that was read.
static_assert(MAX_NET_INTERFACES <= MAX_SHOWN_NETS, "every interface read has its row in the document");

namespace {

constexpr uint64_t SECTOR_BYTES = 512;  // the kernel counts disk sectors of 512 bytes whatever the device's

bool answered(const node_reading& r, collector c) { return r.collectors[c].state == COLLECTOR_OK; }

// Cut to the destination, as every name in the records is.
template <size_t N, size_t M>
void copy_name(char (&to)[N], const char (&from)[M]) {
    // Reads at most M source bytes and keeps room for the terminator: with N = 16 and M = 64, at
    // most 15 bytes are copied, then a NUL.
    const size_t n = strnlen(from, M < N ? M : N - 1);
    memcpy(to, from, n);
    to[n] = 0;
}

void fill_mounts(sys_snapshot* snap, const mount_table& t) {
    snap->nmounts = 0;
    for (int i = 0; i < t.count && snap->nmounts < MAX_MOUNTS; i++) {
        const mount_row& m = t.rows[i];
        fs_space* s = &snap->mounts[snap->nmounts++];
        copy_name(s->mountpoint, m.mountpoint);
        copy_name(s->fstype, m.fstype);
        // A file system whose free count exceeds its size (a racing statvfs) tells nothing true.
        s->answered = m.answered && !m.device_error && m.free_bytes <= m.size_bytes;
        if (!s->answered) continue;
        s->size_bytes = m.size_bytes;
        // The check above keeps free_bytes at most size_bytes, so this difference cannot go below
        // zero.
        s->used_bytes = m.size_bytes - m.free_bytes;
        s->avail_bytes = m.avail_bytes;
    }
    snap->mounts_read = true;
}

void fill_disks(sys_snapshot* snap, const disk_table& t) {
    snap->ndisks = 0;
    for (int i = 0; i < t.count && snap->ndisks < MAX_DISKS; i++) {
        const disk_row& d = t.rows[i];
        // A row with too few columns to hold the write-sector count is left out rather than shown
        // with one figure.
        if (d.columns <= DISK_WRITE_SECTORS) continue;
        io_bytes* b = &snap->disks[snap->ndisks++];
        copy_name(b->name, d.name);
        // For example, 8 sectors read give 4096 bytes.
        b->in_bytes = d.stat[DISK_READ_SECTORS] * SECTOR_BYTES;
        b->out_bytes = d.stat[DISK_WRITE_SECTORS] * SECTOR_BYTES;
    }
    snap->disks_read = true;
}

void fill_nets(sys_snapshot* snap, const node_reading& r) {
    const uint32_t both = (1u << NET_RECEIVE_BYTES) | (1u << NET_TRANSMIT_BYTES);
    snap->nnets = 0;
    for (int i = 0; i < r.nnets && snap->nnets < MAX_SHOWN_NETS; i++) {
        const net_interface& n = r.nets[i];
        // An interface missing either byte count is skipped rather than shown half.
        if ((n.read & both) != both) continue;
        io_bytes* b = &snap->nets[snap->nnets++];
        copy_name(b->name, n.name);
        b->in_bytes = n.count[NET_RECEIVE_BYTES];
        b->out_bytes = n.count[NET_TRANSMIT_BYTES];
    }
    snap->nets_read = true;
}

}  // namespace

void fill_node_counters(sys_snapshot* snap, const node_reading& r) {
    if (r.read & READ_UPTIME) {
        snap->counters_stamped = true;
        snap->counters_ms = static_cast<int64_t>(r.uptime_ms);
    }
    // A collector that failed or did not run leaves its list and its read flag as they were.
    if (answered(r, COLLECT_FILESYSTEM)) fill_mounts(snap, r.mounts);
    if (answered(r, COLLECT_DISKSTATS)) fill_disks(snap, r.disks);
    if (answered(r, COLLECT_NETDEV)) fill_nets(snap, r);
}
