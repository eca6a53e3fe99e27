// The parsers of single kernel sources, fed fixture files and strings, and their readers against a
// private proc root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/exposition_names.h"
#include "case_name.h"
#include "proc_tree.h"
#include "sampling/linux/conntrack.h"
#include "sampling/linux/diskstats.h"
#include "sampling/linux/file_nr.h"
#include "sampling/linux/meminfo_keys.h"
#include "sampling/linux/net_dev.h"
#include "sampling/linux/os_release.h"
#include "sampling/linux/pressure.h"
#include "sampling/linux/proc_reader.h"
#include "sampling/linux/uname_info.h"
#include "sampling/linux/vmstat.h"

namespace {

// Reads the whole fixture under RAVLEN_FIXTURES/sources in binary mode, so its bytes reach the
// parser unchanged. A missing file records a non-fatal failure, and since nothing can be extracted
// the caller gets an empty string rather than an abort.
std::string fixture(const std::string& path) {
    std::ifstream in(std::string(RAVLEN_FIXTURES) + "/sources/" + path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records are filled with a pattern first, so that a field the parser forgets shows.
template <typename T>
std::unique_ptr<T> dirty() {
    // Plain new leaves the fields uninitialised, and then every byte is overwritten. The cast to
    // void* lets memset take any record type.
    std::unique_ptr<T> r(new T);
    memset(static_cast<void*>(r.get()), 0x5A, sizeof(T));
    return r;
}

// A reading as the reader starts it: everything unread.
std::unique_ptr<node_reading> blank_reading() {
    // Each call gives a fresh reading owned by a unique_ptr, so a test that reads again can
    // replace the old one and free it by assignment.
    std::unique_ptr<node_reading> r(new node_reading);
    clear_reading(r.get());
    return r;
}

// ---- /proc/diskstats

std::map<std::string, const disk_row*> by_name(const disk_table& t) {
    // Keyed by device name, so iterating yields names in sorted order. A later row with a name
    // already seen would replace the earlier pointer. The pointers stay valid only while t lives.
    std::map<std::string, const disk_row*> rows;
    for (int i = 0; i < t.count; i++) rows[t.rows[i].name] = &t.rows[i];
    return rows;
}

// Pairs one device name with whether disk_excluded must drop it. The table shows the rule by
// contrasts: "nvme0n1p1" is dropped but "nvme0n1p" and "nvmen1p1" are kept, and "loop0" is dropped
// but "loop" is kept.
struct DiskNameCase {
    const char* name;
    bool excluded;
};
void PrintTo(const DiskNameCase& c, std::ostream* os) { *os << c.name; }
class DiskNames : public testing::TestWithParam<DiskNameCase> {};
TEST_P(DiskNames, WholeDevicesStay) { EXPECT_EQ(disk_excluded(GetParam().name), GetParam().excluded); }
INSTANTIATE_TEST_SUITE_P(
    Table, DiskNames,
    testing::Values(DiskNameCase{"sda", false}, DiskNameCase{"sda1", true}, DiskNameCase{"sdb12", true},
                    DiskNameCase{"hdc3", true}, DiskNameCase{"vda2", true}, DiskNameCase{"xvda1", true},
                    DiskNameCase{"xvda", false}, DiskNameCase{"nvme0n1", false}, DiskNameCase{"nvme0n1p1", true},
                    DiskNameCase{"nvme10n12p3", true}, DiskNameCase{"nvme0n1p", false}, DiskNameCase{"nvmen1p1", false},
                    DiskNameCase{"loop0", true}, DiskNameCase{"loop", false}, DiskNameCase{"ram15", true},
                    DiskNameCase{"fd0", true}, DiskNameCase{"dm-0", false}, DiskNameCase{"md127", false},
                    DiskNameCase{"sr0", false}, DiskNameCase{"mmcblk0", false}, DiskNameCase{"mmcblk0p1", false},
                    // Only one letter after the "sd": the 27th disk's partitions are kept, as by default.
                    DiskNameCase{"sdaa1", false}, DiskNameCase{"loop0p1", false}, DiskNameCase{"", false}),
    [](const testing::TestParamInfo<DiskNameCase>& i) {
        // Hands case_name the index and the name with its expected verdict appended, as in "sda1
        // out", so the case for the empty name still gets a distinct label.
        return case_name(i.index, std::string(i.param.name) + (i.param.excluded ? " out" : " in"));
    });

// The map sorts the names, so the order of rows in the fixture does not matter. Partitions that
// disk_excluded keeps, such as "sdaa1" and "mmcblk0p1", must appear, and no other name may.
TEST(Diskstats, WholeDevicesOfAKernelWithFlushes) {
    auto t = dirty<disk_table>();
    const std::string text = fixture("diskstats/kernel_6");
    parse_diskstats(text.data(), text.size(), t.get());
    auto rows = by_name(*t);
    std::vector<std::string> names;
    for (auto& r : rows) names.push_back(r.first);
    EXPECT_EQ(names, (std::vector<std::string>{"dm-0", "md127", "mmcblk0", "mmcblk0p1", "nvme0n1", "sda", "sdaa1",
                                               "sr0", "vdb"}));
    // Every device fit in the table, so none is counted as dropped.
    EXPECT_EQ(t->dropped, 0);
    const disk_row& sda = *rows["sda"];
    EXPECT_EQ(sda.major, 8u);
    EXPECT_EQ(sda.minor, 0u);
    // ASSERT rather than EXPECT: with fewer columns read, the loop below would compare slots the
    // parser never filled.
    ASSERT_EQ(sda.columns, DISK_FLUSH_COLUMNS);
    // The values are all distinct, so a column shifted by one place fails. Every one of the
    // DISK_COLUMNS slots is compared in index order.
    const uint64_t want[DISK_COLUMNS] = {5000, 100, 400000, 3000, 6000, 200, 500000, 7000, 2,
                                         8000, 10000, 10,   1,      80,   5,    7,   9};
    for (int i = 0; i < DISK_COLUMNS; i++) EXPECT_EQ(sda.stat[i], want[i]) << "column " << i;
    EXPECT_EQ(rows["dm-0"]->stat[DISK_WRITE_MS], 1144812u) << "a name with a dash";
    // The major and minor numbers of an NVMe device come from the row's first two numbers, as for
    // any other device.
    EXPECT_EQ(rows["nvme0n1"]->minor, 0u);
    EXPECT_EQ(rows["nvme0n1"]->major, 259u);
}

// Holds, for each device kept, how many columns were read. Comparing whole maps checks both which
// rows survived and their column counts, so a rejected row shows up as a missing key.
struct DiskColumnsCase {
    const char* fixture;
    std::map<std::string, int> columns;  // device -> columns read
};
void PrintTo(const DiskColumnsCase& c, std::ostream* os) { *os << c.fixture; }
class DiskColumns : public testing::TestWithParam<DiskColumnsCase> {};
TEST_P(DiskColumns, OnlyTheColumnsTheKernelGives) {
    auto t = dirty<disk_table>();
    const std::string text = fixture(GetParam().fixture);
    parse_diskstats(text.data(), text.size(), t.get());
    std::map<std::string, int> columns;
    for (int i = 0; i < t->count; i++) columns[t->rows[i].name] = t->rows[i].columns;
    EXPECT_EQ(columns, GetParam().columns);
}
INSTANTIATE_TEST_SUITE_P(
    Table, DiskColumns,
    testing::Values(DiskColumnsCase{"diskstats/kernel_4_19", {{"sda", DISK_DISCARD_COLUMNS}}},
                    // A row cut short of the eleven basic columns is no row.
                    DiskColumnsCase{"diskstats/kernel_3", {{"sda", DISK_BASIC_COLUMNS}}},
                    // A figure beyond 64 bits, or with trailing garbage, ends the row's columns there.
                    DiskColumnsCase{"diskstats/huge", {{"dm-0", DISK_FLUSH_COLUMNS}, {"dm-1", 11}, {"dm-2", 11}}}),
    [](const testing::TestParamInfo<DiskColumnsCase>& i) { return case_name(i.index, i.param.fixture); });

// The first row of this fixture carries the largest 64-bit counter and one below it. Both must
// come back exact, neither clamped nor rounded.
TEST(Diskstats, CountersAtTheTopOfTheRangeAreExact) {
    auto t = dirty<disk_table>();
    const std::string text = fixture("diskstats/huge");
    parse_diskstats(text.data(), text.size(), t.get());
    // Stops the test before it indexes an empty table.
    ASSERT_GE(t->count, 1);
    EXPECT_EQ(t->rows[0].stat[DISK_READS], UINT64_MAX);
    EXPECT_EQ(t->rows[0].stat[DISK_READ_SECTORS], UINT64_MAX - 1);
}

// Writes MAX_DISKS + 3 well-formed rows of eleven columns, named dm-0 upward. The table keeps the
// first MAX_DISKS in file order and counts the rest. The expected name "dm-63" holds only when
// MAX_DISKS is 64.
TEST(Diskstats, DevicesBeyondTheCapacityAreCounted) {
    std::string text;
    for (int i = 0; i < MAX_DISKS + 3; i++) text += "253 " + std::to_string(i) + " dm-" + std::to_string(i) + " 1 2 3 4 5 6 7 8 9 10 11\n";
    auto t = dirty<disk_table>();
    parse_diskstats(text.data(), text.size(), t.get());
    EXPECT_EQ(t->count, MAX_DISKS);
    EXPECT_EQ(t->dropped, 3);
    EXPECT_STREQ(t->rows[MAX_DISKS - 1].name, "dm-63");
}

// ---- /proc/net/dev

TEST(NetDev, EveryInterfaceButLoopback) {
    auto r = blank_reading();
    const std::string text = fixture("net_dev/normal");
    // Interfaces land in r->nets, with r->nnets as their count. The map below sorts them by name,
    // so the expected list holds no loopback row, wherever that row sits in the fixture.
    parse_net_dev(text.data(), text.size(), r.get());
    std::map<std::string, const net_interface*> rows;
    for (int i = 0; i < r->nnets; i++) rows[r->nets[i].name] = &r->nets[i];
    std::vector<std::string> names;
    for (auto& row : rows) names.push_back(row.first);
    EXPECT_EQ(names, (std::vector<std::string>{"br-5f3c9d0e1a2b", "eth0", "eth1", "veth-a1b2", "wlan0"}));
    const net_interface& eth0 = *rows["eth0"];
    // read is a bit mask in which bit i stands for count[i]. All NET_COUNTERS low bits set means
    // every counter was parsed, so the loop below can compare every slot.
    ASSERT_EQ(eth0.read, (1u << NET_COUNTERS) - 1);
    const uint64_t want[NET_COUNTERS] = {456043015, 11457, 1, 2, 3, 4, 5, 6, 641800, 8085, 7, 8, 9, 10, 11, 12};
    for (int i = 0; i < NET_COUNTERS; i++) EXPECT_EQ(eth0.count[i], want[i]) << "counter " << i;
    EXPECT_EQ(rows["eth1"]->count[NET_RECEIVE_BYTES], 123456789u) << "no blank after the colon";
    EXPECT_EQ(rows["eth1"]->count[NET_TRANSMIT_BYTES], 987654321u);
    EXPECT_EQ(rows["br-5f3c9d0e1a2b"]->count[NET_RECEIVE_BYTES], UINT64_MAX);
    EXPECT_EQ(rows["veth-a1b2"]->count[NET_TRANSMIT_PACKETS], 4u);
    // 0xFF sets bits 0 to 7 only: a row that stops after eight numbers keeps those eight counters
    // and leaves the rest marked unread.
    EXPECT_EQ(rows["wlan0"]->read, 0xFFu) << "a row cut short keeps what it has";
}

TEST(NetDev, InterfacesBeyondTheCapacityAreLeftOut) {
    std::string text;
    // Each of the 4099 rows carries only two numbers. The cap is 4096 and rows past it are skipped
    // in order, so the last one kept is "veth4095".
    for (int i = 0; i < 4096 + 3; i++) text += "veth" + std::to_string(i) + ": 1 2\n";
    auto r = blank_reading();
    parse_net_dev(text.data(), text.size(), r.get());
    EXPECT_EQ(r->nnets, 4096);
    EXPECT_EQ(std::string(r->nets[4095].name), "veth4095");
    EXPECT_EQ(r->nets_dropped, 3) << "counted, to be reported";
}

// ---- /proc/pressure

struct PressureCase {
    // Pairs one pressure text with its expected totals. want lists some_read, full_read, some_us
    // and full_us in that order, as the "garbled total" case shows: its bad some line leaves false
    // and 0, while full total=5 gives true and 5.
    const char* what;
    std::string text;
    pressure_totals want;
};
void PrintTo(const PressureCase& c, std::ostream* os) { *os << c.what; }
class Pressure : public testing::TestWithParam<PressureCase> {};
TEST_P(Pressure, Totals) {
    pressure_totals got;
    // The record is filled with the pattern first. The "empty" case expects all four fields to be
    // zero, so the parser must clear whatever it does not read.
    memset(&got, 0x5A, sizeof got);
    parse_pressure(GetParam().text.data(), GetParam().text.size(), &got);
    EXPECT_EQ(got.some_read, GetParam().want.some_read);
    EXPECT_EQ(got.full_read, GetParam().want.full_read);
    EXPECT_EQ(got.some_us, GetParam().want.some_us);
    EXPECT_EQ(got.full_us, GetParam().want.full_us);
}
INSTANTIATE_TEST_SUITE_P(
    Table, Pressure,
    testing::Values(PressureCase{"cpu", fixture("pressure/cpu"), {true, true, 107183823, 0}},
                    PressureCase{"cpu before 5.13", fixture("pressure/cpu_before_5_13"), {true, false, 123456789, 0}},
                    PressureCase{"io at the top", fixture("pressure/io"), {true, true, UINT64_MAX, 987654}},
                    PressureCase{"empty", "", {false, false, 0, 0}},
                    PressureCase{"no total", "some avg10=0.00 avg60=0.00\n", {false, false, 0, 0}},
                    PressureCase{"garbled total", "some avg10=0.00 total=12a\nfull total=5\n", {false, true, 0, 5}}),
    [](const testing::TestParamInfo<PressureCase>& i) { return case_name(i.index, i.param.what); });

// Only the cpu and io files are written into the tree. The missing memory file must leave both of
// its flags false without spoiling the other two resources.
TEST(Pressure, MissingFilesLeaveTheirResourceUnread) {
    ProcTree root("");
    root.write("pressure/cpu", fixture("pressure/cpu"));
    root.write("pressure/io", fixture("pressure/io"));
    auto r = blank_reading();
    // The three paths are read relative to root.fd() into one reading, and each path decides which
    // slot of r->pressure.of is filled, as the checks below show.
    for (const char* path : {"pressure/cpu", "pressure/memory", "pressure/io"}) read_proc_file(root.fd(), path, r.get());
    EXPECT_TRUE(r->pressure.of[PRESSURE_CPU].some_read);
    EXPECT_FALSE(r->pressure.of[PRESSURE_MEMORY].some_read);
    EXPECT_FALSE(r->pressure.of[PRESSURE_MEMORY].full_read);
    EXPECT_EQ(r->pressure.of[PRESSURE_IO].full_us, 987654u);
}

// ---- /proc/vmstat

TEST(Vmstat, TheDefaultFieldsInTheFilesOrder) {
    // Lines that are not wanted fields, such as nr_free_pages, pgrefill or thp_fault_alloc, are
    // skipped. The expected list keeps the wanted fields in the file's order rather than sorted,
    // and oom_kill at the 64-bit maximum comes back exact.
    const std::string text =
        "nr_free_pages 123\npgpgin 2302145\npgpgout 4139908\npswpin 0\npswpout 7\npgfault 29653631\n"
        "pgmajfault 1479\npgfault_x 1\npgrefill 5\nthp_fault_alloc 9\noom_kill 18446744073709551615\n"
        "pgsteal_kswapd 3\noom_kill_bad 1x\nzone_reclaim_failed 0\n";
    auto v = dirty<vmstat_figures>();
    parse_vmstat(text.data(), text.size(), v.get());
    std::vector<std::pair<std::string, uint64_t>> got;
    for (int i = 0; i < v->count; i++) got.emplace_back(v->fields[i].name, v->fields[i].value);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, uint64_t>>{{"pgpgin", 2302145},
                                                                   {"pgpgout", 4139908},
                                                                   {"pswpin", 0},
                                                                   {"pswpout", 7},
                                                                   {"pgfault", 29653631},
                                                                   {"pgmajfault", 1479},
                                                                   {"pgfault_x", 1},
                                                                   {"oom_kill", UINT64_MAX}}));
}

// ---- /proc/sys/fs/file-nr, nf_conntrack_count and _max

struct NumbersCase {
    // Holds a text and its two figures. For file-nr, first is the allocated count and second the
    // maximum, taken from the first and third fields: "1823\t0\t2466117" gives 1823 and 2466117.
    const char* text;
    bool read;
    uint64_t first;
    uint64_t second;
};
void PrintTo(const NumbersCase& c, std::ostream* os) { *os << c.text; }
class FileNr : public testing::TestWithParam<NumbersCase> {};
TEST_P(FileNr, AllocatedAndMaximum) {
    file_nr_figures f;
    // Filled with the pattern so that the failing cases, which expect read false and both figures
    // zero, prove the parser clears them.
    memset(&f, 0x5A, sizeof f);
    parse_file_nr(GetParam().text, strlen(GetParam().text), &f);
    EXPECT_EQ(f.read, GetParam().read);
    EXPECT_EQ(f.allocated, GetParam().first);
    EXPECT_EQ(f.maximum, GetParam().second);
}
// A line of only two fields, an empty text and words in place of numbers are all rejected. A
// maximum of INT64_MAX is kept in full.
INSTANTIATE_TEST_SUITE_P(Table, FileNr,
                         testing::Values(NumbersCase{"1823\t0\t2466117\n", true, 1823, 2466117},
                                         NumbersCase{"1823\t0\t9223372036854775807\n", true, 1823, INT64_MAX},
                                         NumbersCase{"1823\t0\n", false, 0, 0}, NumbersCase{"", false, 0, 0},
                                         NumbersCase{"a b c\n", false, 0, 0}),
                         [](const testing::TestParamInfo<NumbersCase>& i) { return case_name(i.index, i.param.text); });

// The tree starts empty, so at first neither conntrack file exists.
TEST(Conntrack, BothFilesOrWhatThereIs) {
    ProcTree root("");
    const char* const files[] = {"sys/net/netfilter/nf_conntrack_count", "sys/net/netfilter/nf_conntrack_max"};
    // Each call builds a fresh reading and reads both files, so the flags reflect only what the
    // tree holds at that moment. Assigning the result to c frees the previous reading.
    auto read = [&]() {
        auto r = blank_reading();
        for (const char* path : files) read_proc_file(root.fd(), path, r.get());
        return r;
    };
    auto c = read();
    EXPECT_FALSE(c->conntrack.entries_read || c->conntrack.limit_read) << "no module loaded";
    // With only the count file present, entries is read while limit stays unread.
    root.write(files[0], "42\n");
    c = read();
    EXPECT_TRUE(c->conntrack.entries_read);
    EXPECT_EQ(c->conntrack.entries, 42u);
    EXPECT_FALSE(c->conntrack.limit_read);
    root.write(files[1], "262144\n");
    EXPECT_EQ(read()->conntrack.limit, 262144u);
    // A second number on the line makes the whole file rejected, even though 262144 alone was
    // accepted just before.
    root.write(files[1], "262144 9\n");
    EXPECT_FALSE(read()->conntrack.limit_read) << "not a single number";
}

// The path is given relative to the tree's descriptor. The figures come from that file's first and
// third fields, 7 and 100, and the middle zero is skipped.
TEST(FileNr, ReadUnderTheProcRoot) {
    ProcTree root("");
    root.write("sys/fs/file-nr", "7\t0\t100\n");
    auto r = blank_reading();
    read_proc_file(root.fd(), "sys/fs/file-nr", r.get());
    EXPECT_TRUE(r->file_handles.read);
    EXPECT_EQ(r->file_handles.allocated, 7u);
    EXPECT_EQ(r->file_handles.maximum, 100u);
}

// ---- the counts of /proc/stat

struct StatCase {
    // Holds the expected read bits and five counts, plus the btime value. btime goes to
    // r->boot_time and has no bit of its own in read.
    const char* what;
    std::string text;
    uint32_t read;
    uint64_t context_switches, interrupts, forks, running, blocked, boot;
};
void PrintTo(const StatCase& c, std::ostream* os) { *os << c.what; }
class StatCounts : public testing::TestWithParam<StatCase> {};
TEST_P(StatCounts, Lines) {
    const StatCase& c = GetParam();
    auto r = blank_reading();
    // Passing false for the third argument treats the text as complete; the cut-buffer test below
    // passes true.
    parse_stat(c.text.data(), static_cast<long>(c.text.size()), false, r.get());
    const stat_counts& s = r->stat;
    EXPECT_EQ(s.read, c.read);
    EXPECT_EQ(s.context_switches, c.context_switches);
    EXPECT_EQ(s.interrupts, c.interrupts);
    EXPECT_EQ(s.forks, c.forks);
    EXPECT_EQ(s.procs_running, c.running);
    EXPECT_EQ(s.procs_blocked, c.blocked);
    EXPECT_EQ(r->boot_time, c.boot);
}
// Combines the five counts that each have a bit. Cases compare read exactly, so a line taken by
// mistake fails as surely as one missed.
const uint32_t ALL_STAT = STAT_CONTEXT_SWITCHES | STAT_INTERRUPTS | STAT_FORKS | STAT_PROCS_RUNNING |
                          STAT_PROCS_BLOCKED;
// In "every line", intr 780570 0 0 12 0 gives interrupts 780570, since only the first number after
// the key counts. In "huge and garbled", only ctxt survives: processes with a second number,
// procs_running with a word and intr with letters after its first number are all rejected. "ctxtx"
// is no match for ctxt.
INSTANTIATE_TEST_SUITE_P(
    Table, StatCounts,
    testing::Values(
        StatCase{"every line",
                 "cpu  1 2 3 4\ncpu0 1 2 3 4\nintr 780570 0 0 12 0\nctxt 3587239\nbtime 1797091905\n"
                 "processes 33163\nprocs_running 11\nprocs_blocked 2\nsoftirq 385205 0 39484\n",
                 ALL_STAT, 3587239, 780570, 33163, 11, 2, 1797091905},
        StatCase{"old kernel", "cpu  1 2 3 4\nintr 5\nctxt 6\nbtime 7\nprocesses 8\n",
                 ALL_STAT & ~(STAT_PROCS_RUNNING | STAT_PROCS_BLOCKED), 6, 5, 8, 0, 0, 7},
        StatCase{"huge and garbled", "ctxt 18446744073709551615\nprocesses 12 13\nprocs_running x\nintr 9x 1\n",
                 STAT_CONTEXT_SWITCHES, UINT64_MAX, 0, 0, 0, 0, 0},
        StatCase{"cpu line named like a key", "ctxtx 5\nprocs_runningx 4\n", 0, 0, 0, 0, 0, 0, 0},
        StatCase{"empty", "", 0, 0, 0, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<StatCase>& i) { return case_name(i.index, i.param.what); });

// The intr line is 7 + 3000 × 2 = 6007 bytes long. Handing parse_stat only 1023 bytes with the cut
// flag set ends the text 1016 bytes into that line, so only ctxt, whose 7 bytes fit, may be read.
TEST(StatCounts, AnInterruptLineCutByTheBufferIsNotReadAsAWholeOne) {
    std::string intr = "intr 99";
    for (int i = 0; i < 3000; i++) intr += " 0";
    const std::string text = "ctxt 5\n" + intr + "\nprocesses 8\n";
    auto r = blank_reading();
    parse_stat(text.data(), 1023, true, r.get());
    EXPECT_EQ(r->stat.read, STAT_CONTEXT_SWITCHES) << "the cut line is not read as a whole one";
    // Given the text whole, the same parse yields all three counts, and interrupts is the first
    // number of the long line.
    r = blank_reading();
    parse_stat(text.data(), static_cast<long>(text.size()), false, r.get());
    EXPECT_EQ(r->stat.read, STAT_CONTEXT_SWITCHES | STAT_INTERRUPTS | STAT_FORKS);
    EXPECT_EQ(r->stat.interrupts, 99u);
}

// ---- /proc/meminfo

TEST(Meminfo, EveryKeyWithItsFamily) {
    // Each accepted key becomes a family name and a value. Figures in kB are multiplied by 1024
    // and named with _bytes, so MemTotal 16384000 kB gives 16777216000, while HugePages_Total,
    // with no unit, keeps its number and bare name.
    const std::string text =
        "MemTotal:       16384000 kB\nActive(anon):     123 kB\nHugePages_Total:       4\n"
        "Hugepagesize:       2048 kB\nDirectMap1G:    18874368 kB\nBad Key:  5 kB\nNoValue:   kB\n"
        "Weird-Key:  5 kB\nMemTotal:  1 kB\nCommitted_AS: 18446744073709551615 kB\nTrailing: 5 kB x\n";
    auto m = dirty<meminfo_table>();
    parse_meminfo_keys(text.data(), text.size(), m.get());
    std::vector<std::string> got;
    // The key with a blank, the one with no number, the dashed one, the second MemTotal and the
    // one with trailing text are all absent, so the first MemTotal stands.
    for (int i = 0; i < m->count; i++) {
        char name[96];
        meminfo_family_name(m->rows[i], name, sizeof name);
        char value[64];
        // %.17g prints enough digits to show the exact double, so Committed_AS, UINT64_MAX times
        // 1024, reads 1.8889465931478581e+22.
        snprintf(value, sizeof value, " %.17g", meminfo_family_value(m->rows[i]));
        got.push_back(name + std::string(value));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"node_memory_MemTotal_bytes 16777216000",
                                             "node_memory_Active_anon_bytes 125952",
                                             "node_memory_HugePages_Total 4",
                                             "node_memory_Hugepagesize_bytes 2097152",
                                             "node_memory_DirectMap1G_bytes 19327352832",
                                             "node_memory_Committed_AS_bytes 1.8889465931478581e+22"}));
    // Rows keep the file order of accepted keys, so row 5 is Committed_AS, whose stored value
    // stays in kB, unscaled.
    EXPECT_EQ(m->rows[5].value, UINT64_MAX) << "kept as written";
}

// Writes MAX_MEMINFO_KEYS + 2 distinct keys. The table fills up, and the two extra keys are
// counted in dropped.
TEST(Meminfo, KeysBeyondTheCapacityAreCounted) {
    std::string text;
    for (int i = 0; i < MAX_MEMINFO_KEYS + 2; i++) text += "Key" + std::to_string(i) + ": 1 kB\n";
    auto m = dirty<meminfo_table>();
    parse_meminfo_keys(text.data(), text.size(), m.get());
    EXPECT_EQ(m->count, MAX_MEMINFO_KEYS);
    EXPECT_EQ(m->dropped, 2);
}

// ---- os-release and uname

TEST(OsRelease, DebianAndOddQuoting) {
    // Fields absent from the file, such as BUILD_ID here, must read as empty strings rather than
    // the fill pattern.
    auto o = dirty<os_release_info>();
    const std::string debian = fixture("os_release/debian");
    parse_os_release(debian.data(), debian.size(), o.get());
    EXPECT_STREQ(o->value[OS_PRETTY_NAME], "Debian GNU/Linux 12 (bookworm)");
    EXPECT_STREQ(o->value[OS_VERSION_CODENAME], "bookworm");
    EXPECT_STREQ(o->value[OS_VERSION_ID], "12");
    EXPECT_STREQ(o->value[OS_BUILD_ID], "");

    // The same record is parsed again, so the values checked come from the second file. The
    // expected values keep $HOME and the backticks as written, with no expansion.
    const std::string odd = fixture("os_release/odd");
    parse_os_release(odd.data(), odd.size(), o.get());
    EXPECT_STREQ(o->value[OS_NAME], "Single $quoted \\ name") << "single quotes keep everything";
    EXPECT_STREQ(o->value[OS_ID], "later");
    EXPECT_STREQ(o->value[OS_ID_LIKE], "rhel fedora");
    EXPECT_STREQ(o->value[OS_PRETTY_NAME], "Say \"hi\" to \\ and $HOME and `cmd`");
    EXPECT_STREQ(o->value[OS_VARIANT], "Server Edition");
    EXPECT_STREQ(o->value[OS_VERSION_ID], "9.3") << "an unclosed quote ends with the line";
    EXPECT_STREQ(o->value[OS_BUILD_ID], "");
    EXPECT_EQ(strlen(o->value[OS_IMAGE_ID]), 126u) << "cut between characters";
    // os_field_label gives the lower-case label and os_field_key gives the key as it appears in
    // the file.
    EXPECT_STREQ(os_field_label(OS_VERSION_CODENAME), "version_codename");
    EXPECT_STREQ(os_field_key(OS_VERSION_CODENAME), "VERSION_CODENAME");
}

TEST(OsRelease, ThePathGivenOrNothing) {
    ProcTree dir("");
    dir.write("os-release", "ID=fixture\n");
    char scratch[4096];
    auto o = dirty<os_release_info>();
    EXPECT_TRUE(read_os_release(dir.path("os-release").c_str(), scratch, sizeof scratch, o.get()));
    EXPECT_STREQ(o->value[OS_ID], "fixture");
    // A missing path returns false, clears read and empties the values, so the ID set by the first
    // call does not survive.
    EXPECT_FALSE(read_os_release(dir.path("missing").c_str(), scratch, sizeof scratch, o.get()));
    EXPECT_FALSE(o->read);
    EXPECT_STREQ(o->value[OS_ID], "");
}

TEST(Uname, FieldsCutOnACharacterBoundary) {
    struct utsname u;
    memset(&u, 'x', sizeof u);  // no NUL in any field: each is read to its size only
    // Each copy includes its NUL: 6 bytes for "Linux" and 7 for "(none)".
    memcpy(u.sysname, "Linux", 6);
    memcpy(u.domainname, "(none)", 7);
    // 62 bytes of 'x' then a two-byte character that does not fit in 64 bytes with its NUL.
    memcpy(u.release + 63, "\xc3\xa9", 2);
    // No field comes out longer than 64 bytes: machine, all 'x', gives 64, while release drops the
    // two-byte character whole because only its first byte would fit, leaving 63.
    uname_info info;
    uname_from(u, &info);
    EXPECT_STREQ(info.sysname, "Linux");
    EXPECT_STREQ(info.domainname, "(none)");
    EXPECT_EQ(strlen(info.release), 63u);
    EXPECT_EQ(strlen(info.machine), 64u);
}

// ---- the readers on this machine's /proc

TEST(LiveProc, TheAlwaysPresentSourcesRead) {
    // The readers take a directory descriptor. /proc is opened once here, and each source's path
    // is resolved under it.
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(proc, 0);
    int count = 0;
    const proc_source* sources = proc_sources(&count);
    auto r = blank_reading();
    for (int i = 0; i < count; i++) {
        // Outcomes are reset for each source, and only the collectors whose bit is set in that
        // source's mask are checked.
        uint8_t outcome[COLLECTORS] = {};
        read_proc_source(proc, sources[i], r.get(), outcome);
        for (int c = 0; c < COLLECTORS; c++) {
            if (!(sources[i].collectors & (1u << c))) continue;
            // The conditional lets an optional source report ABSENT; for any other outcome, and
            // for every required source, only COLLECTOR_OK passes.
            EXPECT_EQ(outcome[c], sources[i].optional && outcome[c] == COLLECTOR_ABSENT ? COLLECTOR_ABSENT : COLLECTOR_OK)
                << sources[i].path;
        }
    }
    close(proc);
    // procs_running and procs_blocked are masked out on both sides, so a kernel without those
    // lines still passes, while the other three counts must be read.
    EXPECT_EQ(r->stat.read & ~(STAT_PROCS_RUNNING | STAT_PROCS_BLOCKED), ALL_STAT & ~(STAT_PROCS_RUNNING | STAT_PROCS_BLOCKED));
    ASSERT_GT(r->meminfo.count, 0);
    // MemTotal must be the first key stored, which on a live host holds only if the file lists it
    // first.
    EXPECT_STREQ(r->meminfo.rows[0].key, "MemTotal");
    EXPECT_GE(r->vmstat.count, 6);
    EXPECT_GT(r->file_handles.maximum, 0u);
    uname_info u;
    EXPECT_TRUE(read_uname(&u));
    EXPECT_STREQ(u.sysname, "Linux");
}

}  // namespace
