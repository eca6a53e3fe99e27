// The exposition's reading of Windows through the scripted fake: each group of operations, its
// odd answers, and a failure of any one leaving only its own figures out.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sampling/ranking.h"
#include "sampling/windows/win_reading.h"
#include "win_fake.h"

namespace {

// Builds a reading the way a caller would: the storage starts as a nonzero byte pattern, and
// read_node_windows then runs over the fake's operations. A count or mask the reader forgets to
// set shows up as that pattern and not as a convenient zero.
std::unique_ptr<node_reading> reading(Fake& f, bool with_processes) {
    std::unique_ptr<node_reading> r(new node_reading);
    memset(r.get(), 0x5A, sizeof *r);  // whatever it held before is discarded
    const win_ops ops = ops_for(&f);
    read_node_windows(r.get(), &ops, with_processes);
    return r;
}

// Mask bit of one collector, the same 1 << c that tried and answered build, so expectations can be
// written as unions of these.
uint32_t bit(collector c) { return 1u << c; }

// The seven machine-wide sources tried on every reading; COLLECT_PROCESSES joins them only when
// rows are asked for, as ProcessesOnlyWhenRowsAreAskedFor checks.
const uint32_t MACHINE_SOURCES = bit(COLLECT_CPU) | bit(COLLECT_MEMINFO) | bit(COLLECT_FILESYSTEM) | bit(COLLECT_NETDEV) |
                                 bit(COLLECT_TIME) | bit(COLLECT_UNAME) | bit(COLLECT_OS);

// The sources asked (bits 1 << collector), and those of them that answered.
uint32_t tried(const node_reading& r) {
    uint32_t bits = 0;
    // Any state other than COLLECTOR_NOT_RUN counts as tried, so a source that ran and failed
    // stays in this mask.
    for (int c = 0; c < COLLECTORS; c++) bits |= r.collectors[c].state != COLLECTOR_NOT_RUN ? 1u << c : 0;
    return bits;
}
uint32_t answered(const node_reading& r) {
    uint32_t bits = 0;
    // Only COLLECTOR_OK counts, so answered is a subset of tried and answered == tried means no
    // tried source failed.
    for (int c = 0; c < COLLECTORS; c++) bits |= r.collectors[c].state == COLLECTOR_OK ? 1u << c : 0;
    return bits;
}

// Fills the ten counters with base + 1 to base + 10 in field order, so every expected net figure
// names the field it came from: base 1000 gives receive bytes 1001 and transmit drops 1010. The
// alias is copied unit by unit up to 63, and the memset leaves the rest zero as the terminator.
win_interface_row interface(uint32_t index, uint32_t type, int filter, const std::u16string& alias, uint64_t base) {
    win_interface_row row;
    memset(&row, 0, sizeof row);
    row.index = index;
    row.type = type;
    row.filter = filter;
    for (size_t i = 0; i < alias.size() && i < 63; i++) row.alias[i] = alias[i];
    row.in_octets = base + 1;
    row.in_ucast_pkts = base + 2;
    row.in_nucast_pkts = base + 3;
    row.in_errors = base + 4;
    row.in_discards = base + 5;
    row.out_octets = base + 6;
    row.out_ucast_pkts = base + 7;
    row.out_nucast_pkts = base + 8;
    row.out_errors = base + 9;
    row.out_discards = base + 10;
    return row;
}

// The entry is zeroed first, so fields not set here read as zero. A name is cut at 127 units,
// which leaves the last unit zero. Kernel and user times are in 100 ns units, as the cpu
// expectations below show.
win_system_process system_process(uint32_t pid, const std::u16string& name, uint64_t kernel, uint64_t user, uint64_t ws) {
    win_system_process p;
    memset(&p, 0, sizeof p);
    p.pid = pid;
    for (size_t i = 0; i < name.size() && i < 127; i++) p.image_name[i] = name[i];
    p.kernel = kernel;
    p.user = user;
    p.working_set = ws;
    return p;
}

TEST(WinReading, EverySourceAnswersWithoutWaitingOrOpeningAProcess) {
    Fake f;
    // Boot time depends on this: 3600500 ms is 3600 whole seconds, so boot_time becomes the
    // clock's 1700000000 less 3600, and the half second is dropped.
    f.ticks = 3600500;  // an hour and half a second
    f.interfaces = {interface(7, 6, 0, u"Ethernet", 1000)};
    f.system_processes = {system_process(4, u"System", 20000000, 0, 1 << 20)};
    auto r = reading(f, true);
    // The reading takes one instant with no wait, unlike the sampler, which sleeps between two
    // processor readings.
    EXPECT_TRUE(f.sleeps.empty());
    EXPECT_EQ(f.opens, 0) << "no process is opened";
    EXPECT_STREQ(r->host, "NODE-7");
    // COLLECT_PROCESSES is tried only because with_processes was true.
    EXPECT_EQ(tried(*r), MACHINE_SOURCES | bit(COLLECT_PROCESSES));
    EXPECT_EQ(answered(*r), tried(*r));
    // The figures Linux reads from the same kind of source, in the same places of the reading;
    // no load, no process states.
    EXPECT_EQ(r->read, static_cast<uint32_t>(READ_CPU_TOTAL | READ_TIME | READ_BOOT_TIME));

    ASSERT_EQ(r->ncpus, 2);
    EXPECT_EQ(r->cpus[0].cpu, 0);
    EXPECT_EQ(r->cpus[1].cpu, 1);
    // Only three counters are marked read for each processor, so the ones Windows does not give
    // stay unmarked even though the storage was filled with a pattern.
    EXPECT_EQ(r->cpus[0].read, (1u << CPU_IDLE) | (1u << CPU_USER) | (1u << CPU_SYSTEM));
    // System time is kernel less idle because the kernel figure includes idle; 200 with idle 100
    // means the fake gave a kernel figure of 300 for processor 0.
    EXPECT_EQ(r->cpus[0].count[CPU_IDLE], 100u);
    EXPECT_EQ(r->cpus[0].count[CPU_SYSTEM], 200u) << "kernel less idle";
    EXPECT_EQ(r->cpus[0].count[CPU_USER], 50u);
    EXPECT_EQ(r->cpus[1].count[CPU_SYSTEM], 50u);

    EXPECT_EQ(r->memory_bytes[MEM_TOTAL], 16ull << 30);
    EXPECT_EQ(r->memory_bytes[MEM_AVAILABLE], 6ull << 30);
    EXPECT_EQ(r->memory_bytes[MEM_COMMIT_LIMIT], 24ull << 30);
    EXPECT_EQ(r->memory_bytes[MEM_COMMITTED], 4ull << 30);
    // The commit limit and charge go to their own MEM_ slots; the swap bits must stay clear.
    EXPECT_EQ(r->memory_read & ((1u << SWAP_TOTAL) | (1u << SWAP_FREE)), 0u) << "the commit charge is not swap";

    EXPECT_DOUBLE_EQ(r->time_seconds, 1700000000.0);
    EXPECT_EQ(r->boot_time, 1700000000u - 3600) << "whole seconds";

    ASSERT_EQ(r->nnets, 1);
    EXPECT_STREQ(r->nets[0].name, "Ethernet");
    const net_counter counters[] = {NET_RECEIVE_BYTES,  NET_RECEIVE_PACKETS,  NET_RECEIVE_ERRS,  NET_RECEIVE_DROP,
                                    NET_TRANSMIT_BYTES, NET_TRANSMIT_PACKETS, NET_TRANSMIT_ERRS, NET_TRANSMIT_DROP};
    // Packets are unicast plus non-unicast, e.g. 1002 + 1003 received; bytes, errors and drops
    // come one to one from the row built on base 1000.
    const uint64_t expected[] = {1001, 1002 + 1003, 1004, 1005, 1006, 1007 + 1008, 1009, 1010};
    uint32_t counted = 0;
    // Eight counters are set and their bits collected, so the read mask can be compared exactly.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(r->nets[0].count[counters[i]], expected[i]) << i;
        counted |= 1u << counters[i];
    }
    EXPECT_EQ(r->nets[0].read, counted) << "no counter the interface table does not give";
    // The table is obtained once and freed once even when everything succeeds.
    EXPECT_EQ(f.interface_tables_open, 1);
    EXPECT_EQ(f.interface_tables_freed, 1);

    ASSERT_EQ(r->proc_rows, 1);
    EXPECT_EQ(r->processes[0].pid, 4);
    EXPECT_STREQ(r->processes[0].name, "System");
    // 20000000 units of 100 ns is 2.0 seconds of accumulated processor time, with no window and so
    // no share.
    EXPECT_DOUBLE_EQ(r->processes[0].cpu, 2.0);
    EXPECT_EQ(r->processes[0].resident_bytes, 1 << 20);
    // The working set in KiB: 1 << 20 bytes is 1024.
    EXPECT_EQ(r->processes[0].rss_kb, 1024);
    EXPECT_EQ(r->processes[0].read, PROC_READ_CPU | PROC_READ_RESIDENT);
}

// The system's names in the shape of uname(2) and os-release, so that host menus built on them
// list Windows nodes too.
TEST(WinReading, SystemNamesAsUnameAndOsRelease) {
    Fake f;
    // Without process rows, only the machine sources run, and uname and os come from the name,
    // version and registry calls.
    auto r = reading(f, false);
    ASSERT_TRUE(r->uname.read);
    EXPECT_STREQ(r->uname.sysname, "Windows");
    EXPECT_STREQ(r->uname.nodename, "NODE-7");
    EXPECT_STREQ(r->uname.release, "10.0.20348");
    EXPECT_STREQ(r->uname.version, "21H2");
    EXPECT_STREQ(r->uname.machine, "x86_64");
    EXPECT_STREQ(r->uname.domainname, "(none)");
    ASSERT_TRUE(r->os.read);
    EXPECT_STREQ(r->os.value[OS_ID], "windows");
    EXPECT_STREQ(r->os.value[OS_NAME], "Windows");
    EXPECT_STREQ(r->os.value[OS_PRETTY_NAME], "Windows Server 2022 Datacenter");
    EXPECT_STREQ(r->os.value[OS_VERSION_ID], "10.0");
    EXPECT_STREQ(r->os.value[OS_VERSION], "21H2");
    EXPECT_STREQ(r->os.value[OS_BUILD_ID], "20348");

    // Without the registry's names, the version call's figures stand alone; without the version
    // call, neither source answers and the others do.
    Fake bare;
    bare.registry.clear();
    bare.name = std::u16string(100, u'\u00e9');  // 127 bytes of UTF-8 do not fit uname's 65
    bare.version.architecture = 12;
    auto b = reading(bare, false);
    // With the registry cleared, the version string is empty and the pretty name falls back to the
    // plain system name.
    EXPECT_STREQ(b->uname.version, "");
    // The machine field is taken from the version call's architecture number alone.
    EXPECT_STREQ(b->uname.machine, "aarch64");
    // The 100 two-byte characters are cut at a character boundary, so the node name keeps whole
    // characters only.
    EXPECT_EQ(strlen(b->uname.nodename), 64u) << "32 characters of two bytes";
    EXPECT_STREQ(b->os.value[OS_PRETTY_NAME], "Windows");
    Fake refused;
    // A refused version call fails both uname and os, while the other five machine sources still
    // answer.
    refused.version_ok = false;
    auto n = reading(refused, false);
    EXPECT_EQ(answered(*n), MACHINE_SOURCES & ~(bit(COLLECT_UNAME) | bit(COLLECT_OS)));
    EXPECT_FALSE(n->uname.read);
    EXPECT_FALSE(n->os.read);
}

TEST(WinReading, ProcessesOnlyWhenRowsAreAskedFor) {
    Fake f;
    f.system_processes = {system_process(4, u"System", 1, 1, 1)};
    auto r = reading(f, false);
    EXPECT_EQ(tried(*r), MACHINE_SOURCES);
    // proc_rows must come out 0 over the 0x5A pattern, so the reader sets it even when no
    // processes are read.
    EXPECT_EQ(r->proc_rows, 0);
}

// Each failing operation, alone: its source is tried and fails, and every other source answers.
struct FailureCase {
    // Label printed for the case by PrintTo.
    const char* what;
    // Changes the fake so that exactly one operation goes wrong.
    void (*script)(Fake&);
    // The collector expected to fail; every other tried one must answer.
    collector source;
};

// Lets gtest show the case by its label instead of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class WinReadingFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WinReadingFailure, LeavesOnlyItsOwnSourceOut) {
    Fake f;
    f.system_processes = {system_process(4, u"System", 1, 1, 1)};
    // The fake already holds one process, so the process source fails only when the script breaks
    // it.
    GetParam().script(f);
    auto r = reading(f, true);
    EXPECT_EQ(tried(*r), MACHINE_SOURCES | bit(COLLECT_PROCESSES));
    // The failure costs exactly its own source: the answered mask is the tried mask less that one
    // bit.
    EXPECT_EQ(answered(*r), tried(*r) & ~bit(GetParam().source));
    if (GetParam().source == COLLECT_CPU) {
        // A processor source that fails partway, even after a good first group, must drop all rows
        // and not keep some of them.
        EXPECT_EQ(r->ncpus, 0) << "no rows of a part of the machine";
    }
    // Every interface table obtained is freed, including on paths where a later step failed.
    EXPECT_EQ(f.interface_tables_open, f.interface_tables_freed);
    // Each process list taken must be released, whichever source failed.
    EXPECT_EQ(f.lists_open, 0) << "the process list is let go";
}

// One entry per failing operation; each entry sets one field of the fake and names the collector
// that should fail.
INSTANTIATE_TEST_SUITE_P(
    Table, WinReadingFailure,
    testing::Values(
        FailureCase{"no processor count", [](Fake& f) { f.processor_count = 0; }, COLLECT_CPU},
        FailureCase{"processor times refused", [](Fake& f) { f.failing_group = 0; }, COLLECT_CPU},
        FailureCase{"second group refused", [](Fake& f) {
                        // Four processors in two groups, group 1 a copy of group 0, so only the
                        // refusal of group 1's query fails the source.
                        f.processor_count = 4;
                        f.group_count = 2;
                        f.groups.push_back(f.groups[0]);
                        f.failing_group = 1;
                    }, COLLECT_CPU},
        FailureCase{"more processors than the groups list", [](Fake& f) { f.processor_count = 3; }, COLLECT_CPU},
        FailureCase{"memory status refused", [](Fake& f) { f.memory_ok = false; }, COLLECT_MEMINFO},
        FailureCase{"no physical memory", [](Fake& f) { f.memory.total_phys = 0; }, COLLECT_MEMINFO},
        FailureCase{"drive list refused", [](Fake& f) { f.drive_list_ok = false; }, COLLECT_FILESYSTEM},
        FailureCase{"drive list too long", [](Fake& f) { f.drive_list = std::u16string(200, u'X'); },
                    COLLECT_FILESYSTEM},
        FailureCase{"no interface table", [](Fake& f) { f.interface_table_ok = false; }, COLLECT_NETDEV},
        FailureCase{"clock before 1970", [](Fake& f) { f.now = 0; }, COLLECT_TIME},
        FailureCase{"process list refused", [](Fake& f) { f.system_processes_ok = false; }, COLLECT_PROCESSES}),
    labelled<FailureCase>);

// Machines of more than 64 processors come in groups; the rows are numbered across them.
TEST(WinProcessors, GroupsAreNumberedOnAndCutAtTheTable) {
    // 96 processors span two groups (64 + 32); 300 span five, and rows beyond MAX_CORES are cut.
    for (uint32_t total : {96u, 300u}) {
        Fake f;
        f.processor_count = total;
        // Ceiling division into groups of 64: (96 + 63) / 64 = 2 and (300 + 63) / 64 = 5.
        f.group_count = static_cast<uint16_t>((total + 63) / 64);
        f.groups.clear();
        for (uint32_t listed = 0; listed < total;) {
            std::vector<win_processor_times> g;
            // Processor n gets idle n, kernel 2n + 5 and user 7, so its system time is n + 5, and
            // both figures give away its place across the groups.
            for (uint32_t i = 0; i < 64 && listed < total; i++, listed++) g.push_back({listed, 2 * listed + 5, 7});
            f.groups.push_back(g);
        }
        auto r = reading(f, false);
        ASSERT_TRUE(answered(*r) & bit(COLLECT_CPU)) << total;
        // Rows stop at MAX_CORES even when the groups list more processors.
        ASSERT_EQ(r->ncpus, static_cast<int32_t>(total < MAX_CORES ? total : MAX_CORES)) << total;
        for (int32_t i = 0; i < r->ncpus; i++) {
            EXPECT_EQ(r->cpus[i].cpu, i);
            EXPECT_EQ(r->cpus[i].count[CPU_IDLE], static_cast<uint64_t>(i)) << i;
            EXPECT_EQ(r->cpus[i].count[CPU_SYSTEM], static_cast<uint64_t>(i) + 5) << i;
        }
        size_t queries = 0;
        // Group queries are recorded as "processors <group>"; one per group, even for groups whose
        // rows lie beyond the table.
        for (const std::string& c : f.calls) queries += c.rfind("processors ", 0) == 0;
        EXPECT_EQ(queries, f.groups.size()) << "one query per group";
    }
}

TEST(WinProcessors, KernelBelowIdleIsNoSystemTime) {
    Fake f;
    // Processor 0 has kernel 400 below idle 500; the difference is held at 0 instead of wrapping.
    // Processor 1 is all zero.
    f.groups = {{{500, 400, 1}, {0, 0, 0}}};
    auto r = reading(f, false);
    EXPECT_EQ(r->cpus[0].count[CPU_SYSTEM], 0u);
    EXPECT_EQ(r->cpus[1].count[CPU_SYSTEM], 0u);
}

// The drives, by what their calls answer.
struct VolumeCase {
    // Label printed by PrintTo.
    const char* what;
    // What the fake's drive calls answer for the one root.
    FakeDrive drive;
    // Whether the drive must appear as a mount row at all.
    bool listed;
    // The expected filesystem name and flags of a listed row.
    const char* fstype;
    bool readonly, device_error;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.what; }

class WinVolumes : public testing::TestWithParam<VolumeCase> {};

TEST_P(WinVolumes, EachDriveByItsAnswers) {
    const VolumeCase& c = GetParam();
    Fake f;
    // The drive list holds this one root followed by its terminating NUL.
    f.drive_list = c.drive.root + u'\0';
    f.drives = {c.drive};
    auto r = reading(f, false);
    ASSERT_TRUE(answered(*r) & bit(COLLECT_FILESYSTEM));
    ASSERT_EQ(r->mounts.count, c.listed ? 1 : 0);
    // An unlisted drive must still leave the filesystem source answered, just with no row.
    if (!c.listed) return;
    const mount_row& v = r->mounts.rows[0];
    // The mountpoint keeps the root with its backslash; the device is the letter and colon only.
    EXPECT_STREQ(v.mountpoint, "E:\\");
    EXPECT_STREQ(v.device, "E:");
    EXPECT_STREQ(v.fstype, c.fstype);
    EXPECT_EQ(v.readonly, c.readonly);
    EXPECT_EQ(v.device_error, c.device_error);
    // answered is always the opposite of device_error; space figures are checked only when
    // answered.
    EXPECT_EQ(v.answered, !c.device_error);
    if (!c.device_error) {
        EXPECT_EQ(v.size_bytes, c.drive.space.total);
        EXPECT_EQ(v.free_bytes, c.drive.space.free);
        EXPECT_EQ(v.avail_bytes, c.drive.space.avail);
    }
}

// Space figures shared by every case; the test compares them field by field.
const win_disk_space SPACE{40, 100, 50};

// Removable and CD drives without a medium are left out. A fixed or RAM drive that cannot answer
// stays listed with device_error set. Remote drives, type 1 and roots that are not a bare drive
// root are never listed.
INSTANTIATE_TEST_SUITE_P(
    Table, WinVolumes,
    testing::Values(
        VolumeCase{"fixed", {u"E:\\", WIN_DRIVE_FIXED, true, u"NTFS", 0, true, SPACE}, true, "NTFS", false, false},
        VolumeCase{"read only", {u"E:\\", WIN_DRIVE_FIXED, true, u"ReFS", WIN_FILE_READ_ONLY_VOLUME, true, SPACE}, true,
                   "ReFS", true, false},
        VolumeCase{"removable with a medium", {u"E:\\", WIN_DRIVE_REMOVABLE, true, u"FAT32", 0, true, SPACE}, true,
                   "FAT32", false, false},
        VolumeCase{"CD drive without a medium", {u"E:\\", WIN_DRIVE_CDROM, false, u"", 0, false, SPACE}, false, "",
                   false, false},
        VolumeCase{"removable without a medium", {u"E:\\", WIN_DRIVE_REMOVABLE, false, u"", 0, false, SPACE}, false,
                   "", false, false},
        VolumeCase{"fixed volume not ready", {u"E:\\", WIN_DRIVE_FIXED, false, u"", 0, false, SPACE}, true, "", false,
                   true},
        VolumeCase{"described but no space", {u"E:\\", WIN_DRIVE_RAMDISK, true, u"NTFS", 0, false, SPACE}, true, "NTFS",
                   false, true},
        VolumeCase{"share of another machine", {u"E:\\", WIN_DRIVE_REMOTE, true, u"NTFS", 0, true, SPACE}, false, "",
                   false, false},
        VolumeCase{"no root directory", {u"E:\\", 1, true, u"NTFS", 0, true, SPACE}, false, "", false, false},
        VolumeCase{"not a drive root", {u"E:\\mnt\\", WIN_DRIVE_FIXED, true, u"NTFS", 0, true, SPACE}, false, "", false,
                   false}),
    labelled<VolumeCase>);

TEST(WinVolumes, EveryLetterFitsAndTheListEndsAtItsLength) {
    Fake f;
    f.drive_list.clear();
    f.drives.clear();
    // All 26 letters, each root ended by its NUL; the drive list is their concatenation.
    for (char16_t l = u'A'; l <= u'Z'; l++) {
        const std::u16string root = std::u16string(1, l) + u":\\";
        f.drive_list += root + u'\0';
        f.drives.push_back({root, WIN_DRIVE_FIXED, true, u"NTFS", 0, true, SPACE});
    }
    auto r = reading(f, false);
    ASSERT_TRUE(answered(*r) & bit(COLLECT_FILESYSTEM));
    // All 26 fit in the mounts table, and reading ends at the list's length, with the last row
    // being Z.
    ASSERT_EQ(r->mounts.count, 26);
    EXPECT_STREQ(r->mounts.rows[25].mountpoint, "Z:\\");
}

// The interfaces kept and their names.
TEST(WinInterfaces, LoopbackFiltersAndRepeatsLeftOutNamelessByIndex) {
    Fake f;
    // One loopback, one with the filter flag set, a repeat of the alias Ethernet and one with no
    // alias; each has its own counter base.
    f.interfaces = {interface(1, WIN_IF_TYPE_SOFTWARE_LOOPBACK, 0, u"Loopback Pseudo-Interface 1", 0),
                    interface(9, 6, 0, u"Ethernet", 100),
                    interface(10, 6, 1, u"Ethernet-WFP Native MAC Layer LightWeight Filter-0000", 200),
                    interface(11, 71, 0, u"Wi\u2011Fi", 300),
                    interface(12, 6, 0, u"", 400),
                    interface(13, 6, 0, u"Ethernet", 500)};
    auto r = reading(f, false);
    // Kept are indexes 9, 11 and 12. The loopback at 1, the filtered row at 10 and the repeated
    // Ethernet at 13 are dropped, so the first row of a repeated alias wins.
    ASSERT_EQ(r->nnets, 3);
    EXPECT_STREQ(r->nets[0].name, "Ethernet");
    EXPECT_EQ(r->nets[0].count[NET_RECEIVE_BYTES], 101u);
    EXPECT_STREQ(r->nets[1].name, "Wi\xE2\x80\x91" "Fi");
    // An interface with no alias is named "if" followed by its index.
    EXPECT_STREQ(r->nets[2].name, "if12");
    // Base 400 plus 10 for the transmit drops.
    EXPECT_EQ(r->nets[2].count[NET_TRANSMIT_DROP], 410u);
    EXPECT_EQ(f.interface_tables_freed, 1);
}

TEST(WinInterfaces, NoMoreThanTheTableHolds) {
    Fake f;
    // Names eth0, eth1, ... stay distinct, so none are dropped as repeats; only the two beyond the
    // table are.
    for (uint32_t i = 0; i < MAX_NET_INTERFACES + 2; i++) {
        std::u16string name = u"eth";
        for (char digit : std::to_string(i)) name += static_cast<char16_t>(digit);
        f.interfaces.push_back(interface(i, 6, 0, name, i));
    }
    auto r = reading(f, false);
    EXPECT_EQ(r->nnets, MAX_NET_INTERFACES);
    // Interfaces beyond the table are counted in nets_dropped, not silently lost.
    EXPECT_EQ(r->nets_dropped, 2);
    EXPECT_EQ(f.interface_tables_freed, 1);
}

TEST(WinSystemProcesses, IdleLeftOutNamesInUtf8AndTheTableNeverOverflows) {
    Fake f;
    // Pid 0 is the idle process and must not become a row.
    f.system_processes = {system_process(0, u"", 900000000, 0, 8192),
                          system_process(4, u"System", 10000000, 0, 0),
                          system_process(812, u"caf\u00e9.exe", 5, 10000000, 1ull << 45),
                          system_process(900, std::u16string(100, u'\u4e2d'), 0, 0, 4096)};
    auto r = reading(f, true);
    ASSERT_EQ(r->proc_rows, 3);
    EXPECT_EQ(r->processes[0].pid, 4);
    EXPECT_STREQ(r->processes[1].name, "caf\xC3\xA9.exe");
    // 5 + 10000000 units of 100 ns is 1.0000005 seconds.
    EXPECT_DOUBLE_EQ(r->processes[1].cpu, 1.0000005);
    // 1 << 45 bytes is 1 << 35 KiB, beyond int32, so rss_kb is held at 2147483647 while
    // resident_bytes keeps the whole value as a double.
    EXPECT_EQ(r->processes[1].rss_kb, 2147483647) << "saturates";
    EXPECT_EQ(r->processes[1].resident_bytes, static_cast<double>(1ull << 45));
    // 100 three-byte characters are cut to whole characters within 63 bytes.
    EXPECT_EQ(strlen(r->processes[2].name), 63u) << "21 characters of three bytes";
}

// 5000 processes, more than the table holds: the largest CPU times come last in the list and the
// largest working sets first; the table keeps the 4096 largest by the asked order.
TEST(WinSystemProcesses, TheLargestOfTheWholeList) {
    for (bool by_mem : {false, true}) {
        Fake f;
        for (uint32_t i = 1; i <= 5000; i++) {
            // Pid 4i; kernel time i * 1000 grows down the list, and the working set (5001 - i) KiB
            // shrinks.
            f.system_processes.push_back(system_process(i * 4, u"svchost.exe", i * 1000, 0, (5001ull - i) << 10));
        }
        std::unique_ptr<node_reading> r(new node_reading);
        const win_ops ops = ops_for(&f);
        // The fourth argument picks memory order for choosing which rows the table keeps.
        read_node_windows(r.get(), &ops, true, by_mem);
        ASSERT_EQ(r->proc_rows, MAX_PROCS);
        std::set<int32_t> kept;
        for (int i = 0; i < r->proc_rows; i++) kept.insert(r->processes[i].pid);
        // By CPU the last 4096 of the list, by memory the first 4096.
        std::set<int32_t> expected;
        // By memory, entries 1 to 4096 are kept (pids 4 to 16384). By CPU, entries 905 to 5000 are
        // kept, written as 4 * (5001 - i).
        for (int32_t i = 1; i <= MAX_PROCS; i++) expected.insert(4 * (by_mem ? i : 5001 - i));
        EXPECT_EQ(kept, expected) << by_mem;
        // The top row is entry 5000 (pid 20000) by CPU and entry 1 (pid 4) by memory.
        ASSERT_EQ(rank_rows(r->processes, r->proc_rows, by_mem, 1), 1);
        EXPECT_EQ(r->processes[0].pid, by_mem ? 4 : 20000);
    }
}

}  // namespace
