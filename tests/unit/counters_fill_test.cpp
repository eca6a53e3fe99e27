// What the sample takes over from a reading for the metrics document: mounts, whole disks and
// interfaces, each only where its source answered, and the uptime as the rates' stamp.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "sampling/counters_fill.h"

namespace {

// Owns a fresh reading and snapshot on the heap; the constructor clears the reading and zeroes the
// snapshot, so no read flag or count starts set.
struct Filled {
    std::unique_ptr<node_reading> r{new node_reading};
    std::unique_ptr<sys_snapshot> s{new sys_snapshot};
    Filled() {
        clear_reading(r.get());
        memset(s.get(), 0, sizeof *s);
    }
};

// Sets one collector's outcome, which is what fill_node_counters checks before it takes that
// source's rows.
void answer(node_reading* r, collector c, collector_state state) { r->collectors[c].state = state; }

TEST(CountersFill, NothingWhereNoSourceAnswered) {
    Filled f;
    // Non-zero counts mean rows would be copied if the state were ignored.
    f.r->mounts.count = 1;
    f.r->disks.count = 1;
    f.r->nnets = 1;
    // Each of not run, absent and failed must leave all four snapshot flags false; int(st) names
    // the state that broke.
    for (collector_state st : {COLLECTOR_NOT_RUN, COLLECTOR_ABSENT, COLLECTOR_FAILED}) {
        answer(f.r.get(), COLLECT_FILESYSTEM, st);
        answer(f.r.get(), COLLECT_DISKSTATS, st);
        answer(f.r.get(), COLLECT_NETDEV, st);
        fill_node_counters(f.s.get(), *f.r);
        EXPECT_FALSE(f.s->mounts_read || f.s->disks_read || f.s->nets_read || f.s->counters_stamped) << int(st);
    }
}

TEST(CountersFill, FiguresAsTheDocumentWritesThem) {
    Filled f;
    node_reading* r = f.r.get();
    // The uptime flag together with uptime_ms is what counters_stamped and counters_ms come from.
    r->read |= READ_UPTIME;
    r->uptime_ms = 4321;
    answer(r, COLLECT_FILESYSTEM, COLLECTOR_OK);
    answer(r, COLLECT_DISKSTATS, COLLECTOR_OK);
    answer(r, COLLECT_NETDEV, COLLECTOR_OK);
    mount_row ok = {};
    strcpy(ok.mountpoint, "/");
    strcpy(ok.fstype, "ext4");
    ok.answered = true;
    ok.size_bytes = 1000;
    ok.free_bytes = 300;
    ok.avail_bytes = 250;
    // Copies ok and then marks it unanswered with a device error, so only those two fields differ
    // from the good row.
    mount_row hung = ok;
    strcpy(hung.mountpoint, "/mnt/nfs");
    hung.answered = false;
    hung.device_error = true;
    mount_row racing = ok;  // more free than size tells nothing true
    racing.free_bytes = 2000;
    r->mounts.rows[0] = ok;
    r->mounts.rows[1] = hung;
    r->mounts.rows[2] = racing;
    r->mounts.count = 3;
    disk_row d = {};
    strcpy(d.name, "vda");
    d.columns = DISK_BASIC_COLUMNS;
    d.stat[DISK_READ_SECTORS] = 3;
    d.stat[DISK_WRITE_SECTORS] = 5;
    disk_row short_row = d;  // a line cut before the written sectors
    short_row.columns = DISK_WRITE_SECTORS;
    r->disks.rows[0] = short_row;
    r->disks.rows[1] = d;
    r->disks.count = 2;
    net_interface n = {};
    strcpy(n.name, "eth0");
    // Both byte counters are flagged; the half copy below keeps only the received one.
    n.read = (1u << NET_RECEIVE_BYTES) | (1u << NET_TRANSMIT_BYTES);
    n.count[NET_RECEIVE_BYTES] = 7;
    n.count[NET_TRANSMIT_BYTES] = 9;
    net_interface half = n;
    half.read = 1u << NET_RECEIVE_BYTES;
    r->nets[0] = half;
    r->nets[1] = n;
    r->nnets = 2;

    fill_node_counters(f.s.get(), *r);
    const sys_snapshot& s = *f.s;
    EXPECT_TRUE(s.counters_stamped);
    EXPECT_EQ(s.counters_ms, 4321);
    ASSERT_TRUE(s.mounts_read);
    // All three mounts are kept, in order, even those that did not answer.
    ASSERT_EQ(s.nmounts, 3);
    EXPECT_TRUE(s.mounts[0].answered);
    EXPECT_EQ(s.mounts[0].size_bytes, 1000u);
    // used is size minus free: 1000 - 300 = 700.
    EXPECT_EQ(s.mounts[0].used_bytes, 700u);
    EXPECT_EQ(s.mounts[0].avail_bytes, 250u);
    EXPECT_STREQ(s.mounts[1].mountpoint, "/mnt/nfs");
    EXPECT_FALSE(s.mounts[1].answered);
    // The racing row, with free above size, is kept but marked unanswered.
    EXPECT_FALSE(s.mounts[2].answered);
    // The short row, whose columns stop before the written sectors, is dropped and only vda
    // remains.
    ASSERT_EQ(s.ndisks, 1);
    EXPECT_STREQ(s.disks[0].name, "vda");
    // Sectors become bytes at 512 each: 3 and 5 give 1536 and 2560.
    EXPECT_EQ(s.disks[0].in_bytes, 3u * 512);
    EXPECT_EQ(s.disks[0].out_bytes, 5u * 512);
    // The half interface, lacking transmit bytes, is left out entirely.
    ASSERT_EQ(s.nnets, 1);
    EXPECT_EQ(s.nets[0].in_bytes, 7u);
    EXPECT_EQ(s.nets[0].out_bytes, 9u);
}

}  // namespace
