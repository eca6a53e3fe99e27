// The Linux reading of the exposition against small proc trees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>

#include "case_name.h"
#include "proc_tree.h"
#include "sampling/linux/proc_reader.h"

namespace {

// Ticks per second of the stat files, so tick expectations hold at whatever rate the kernel
// counts; at 100 a second, 50 ticks are 0.5 s.
const double TICKS_PER_SEC = static_cast<double>(sysconf(_SC_CLK_TCK));
// Resident sizes in the stat files are counted in pages, so a row's bytes are pages times this:
// 409600000 for 100000 pages of 4096 bytes.
const double PAGE_BYTES = static_cast<double>(sysconf(_SC_PAGESIZE));

// Every process's CPU-time clock refused unless `clocks` scripts it: the stat file's ticks then.
std::unique_ptr<node_reading> read(const ProcTree& tree, bool with_processes, FakeClocks clocks = FakeClocks()) {
    std::unique_ptr<node_reading> c(new node_reading);
    // A nonzero byte pattern goes into every field before the reading, so a field the reader fails
    // to set shows as garbage instead of passing as zero; the zero checks on process states and
    // rows depend on this.
    memset(c.get(), 0x5A, sizeof *c);
    read_node_linux(c.get(), tree.fd(), with_processes, clocks.ops(), fixed_host_ops());
    // The reading takes one pass and never waits out a sampling window; any "wait" event the fake
    // clocks record fails the test.
    EXPECT_EQ(std::count(clocks.events.begin(), clocks.events.end(), "wait"), 0) << "no window";
    return c;
}

// The figures that a reading can lack, one flag each, as the exposition's families see them.
enum figure : uint32_t {
    // The test's own bit layout: have() translates the reader's flags into these, so each case can
    // state what it expects as one mask.
    HAVE_MEM_TOTAL = 1u << 0,
    HAVE_MEM_AVAILABLE = 1u << 1,
    HAVE_MEM_CACHED = 1u << 2,
    HAVE_SWAP_TOTAL = 1u << 3,
    HAVE_SWAP_FREE = 1u << 4,
    HAVE_BOOT_TIME = 1u << 5,
    HAVE_LOAD = 1u << 6,
    HAVE_PROC_COUNT = 1u << 7,
};

// Maps bit 1 << m.first of memory_read, and three flags of read, into figure bits; MEM_RECLAIMABLE
// has no bit here, so it never counts. Example: a reading with only the MEM_TOTAL bit and
// READ_LOAD gives HAVE_MEM_TOTAL | HAVE_LOAD, which is 0x41.
uint32_t have(const node_reading& r) {
    const std::pair<memory_figure, uint32_t> memory[] = {{MEM_TOTAL, HAVE_MEM_TOTAL},   {MEM_AVAILABLE, HAVE_MEM_AVAILABLE},
                                                         {MEM_CACHED, HAVE_MEM_CACHED}, {SWAP_TOTAL, HAVE_SWAP_TOTAL},
                                                         {SWAP_FREE, HAVE_SWAP_FREE}};
    uint32_t bits = 0;
    for (const auto& m : memory) {
        if (r.memory_read & (1u << m.first)) bits |= m.second;
    }
    if (r.read & READ_BOOT_TIME) bits |= HAVE_BOOT_TIME;
    if (r.read & READ_LOAD) bits |= HAVE_LOAD;
    if (r.read & READ_PROC_STATES) bits |= HAVE_PROC_COUNT;
    return bits;
}

// The CPU rows the exposition writes: per CPU, or the whole machine's alone.
int cpu_rows(const node_reading& r) { return r.ncpus > 0 ? r.ncpus : ((r.read & READ_CPU_TOTAL) ? 1 : 0); }
// Returns row 0 of the per-CPU rows, or the machine total when there are none; callers check
// cpu_rows first, because with no rows at all cpu_total may still hold the fill pattern.
const cpu_counts& first_cpu_row(const node_reading& r) { return r.ncpus > 0 ? r.cpus[0] : r.cpu_total; }
// Four counters on a line set the low four bits, 0x0F, and five set 0x1F, as the old kernel and
// total-line cases expect.
const uint32_t WRITTEN_MODES = 0xFFu;  // user to steal

TEST(LinuxCounters, EveryFigureOfAPlainTree) {
    ProcTree tree("normal");
    auto c = read(tree, false);
    EXPECT_STREQ(c->platform, "linux");
    // The reading is filled with 0x5A beforehand, yet the host comes back as an empty string.
    EXPECT_STREQ(c->host, "") << "the host's name is the metrics document's, not the exposition's";
    ASSERT_EQ(c->ncpus, 2) << "per-CPU rows; the total line is their sum";
    EXPECT_EQ(c->cpus[1].cpu, 1);
    EXPECT_EQ(c->cpus[1].read & WRITTEN_MODES, 0xFFu) << "user to steal";
    EXPECT_DOUBLE_EQ(cpu_seconds(*c, c->cpus[1].count[CPU_USER]), 50 / TICKS_PER_SEC);
    EXPECT_DOUBLE_EQ(cpu_seconds(*c, c->cpus[1].count[CPU_IDLE]), 400 / TICKS_PER_SEC);
    // Meminfo's kB times 1024: 16384000 kB are 16777216000 bytes.
    EXPECT_EQ(c->memory_bytes[MEM_TOTAL], 16384000ull * 1024);
    EXPECT_EQ(c->memory_bytes[MEM_AVAILABLE], 4096000ull * 1024);
    EXPECT_EQ(c->memory_bytes[MEM_CACHED], 3000000ull * 1024);
    EXPECT_EQ(c->memory_bytes[MEM_RECLAIMABLE], 500000ull * 1024);
    EXPECT_EQ(c->memory_bytes[SWAP_TOTAL], 2097152ull * 1024);
    EXPECT_EQ(c->memory_bytes[SWAP_FREE], 1048576ull * 1024);
    EXPECT_EQ(c->boot_time, 1700000000u);
    EXPECT_DOUBLE_EQ(c->load[2], 10.0);
    EXPECT_EQ(have(*c), HAVE_MEM_TOTAL | HAVE_MEM_AVAILABLE | HAVE_MEM_CACHED | HAVE_SWAP_TOTAL | HAVE_SWAP_FREE |
                           HAVE_BOOT_TIME | HAVE_LOAD)
        << "no process counts: the default reading opens no process's file";
    // Each slot is zero despite the fill pattern, so the reader clears the counts even when no
    // processes are read.
    for (int i = 0; i < PROC_STATE_SLOTS; i++) EXPECT_EQ(c->procs_in_state[i], 0) << i;
    EXPECT_EQ(c->proc_rows, 0) << "rows only when asked for";
    EXPECT_EQ(c->time_seconds, 1700000123.5);
}

// Each source's collector: ok, failed (missing or without its figures) or absent (an optional
// file the kernel lacks); the others stay as they are.
struct CollectorCase {
    const char* what;
    // Run on the tree before the reading; nullptr reads the normal tree as it is.
    std::function<void(const ProcTree&)> change;
    std::map<collector, uint8_t> states;  // those that differ from the normal tree's
};

// Lets gtest print a case by its description rather than by its bytes.
void PrintTo(const CollectorCase& c, std::ostream* os) { *os << c.what; }

class Collectors : public testing::TestWithParam<CollectorCase> {};

TEST_P(Collectors, EachSourceReportsHowItFared) {
    ProcTree tree("normal");
    // The tree's "self" names this test (for the process clocks); the mounts are read through it.
    tree.link_self("mounts");
    // The self link now points at mounts, so the fixture's mountinfo is copied there byte for
    // byte; without the copy, the filesystem collector would find no mountinfo.
    std::ifstream mountinfo(std::string(RAVLEN_FIXTURES) + "/proc/normal/self/mountinfo", std::ios::binary);
    std::ostringstream text;
    text << mountinfo.rdbuf();
    tree.write("mounts/mountinfo", text.str());
    // The change comes after the copy, so the "no mountinfo" case removes that copy through the
    // link.
    if (GetParam().change) GetParam().change(tree);
    auto c = read(tree, false);
    // Even the normal tree leaves uname and os failed, so those two are expected to fail by
    // default.
    std::map<collector, uint8_t> want = {
        {COLLECT_CPU, COLLECTOR_OK},      {COLLECT_STAT, COLLECTOR_OK},     {COLLECT_MEMINFO, COLLECTOR_OK},
        {COLLECT_LOADAVG, COLLECTOR_OK},  {COLLECT_FILESYSTEM, COLLECTOR_OK}, {COLLECT_DISKSTATS, COLLECTOR_OK},
        {COLLECT_NETDEV, COLLECTOR_OK},   {COLLECT_PRESSURE, COLLECTOR_OK}, {COLLECT_VMSTAT, COLLECTOR_OK},
        {COLLECT_FILEFD, COLLECTOR_OK},   {COLLECT_CONNTRACK, COLLECTOR_OK}, {COLLECT_TIME, COLLECTOR_OK},
        {COLLECT_UNAME, COLLECTOR_FAILED}, {COLLECT_OS, COLLECTOR_FAILED}};
    // Only the listed collectors change, so each case also checks that one source's failure leaves
    // every other collector as it was.
    for (const auto& s : GetParam().states) want[s.first] = s.second;
    for (const auto& w : want) EXPECT_EQ(c->collectors[w.first].state, w.second) << collector_name(w.first);
}

// The cases pair a missing optional source, reported absent, with the same source present but
// damaged, reported failed; pressure and conntrack each appear both ways. Removing stat fails both
// collectors that read it, while a stat with a cpu0 line but no counts fails only the stat
// collector.
INSTANTIATE_TEST_SUITE_P(
    Table, Collectors,
    testing::Values(
        CollectorCase{"normal tree", nullptr, {}},
        CollectorCase{"no pressure information", [](const ProcTree& tree) { tree.remove("pressure"); },
                      {{COLLECT_PRESSURE, COLLECTOR_ABSENT}}},
        CollectorCase{"one pressure file garbled", [](const ProcTree& tree) { tree.write("pressure/io", "some total=x\n"); },
                      {{COLLECT_PRESSURE, COLLECTOR_FAILED}}},
        CollectorCase{"no conntrack module", [](const ProcTree& tree) { tree.remove("sys/net"); },
                      {{COLLECT_CONNTRACK, COLLECTOR_ABSENT}}},
        CollectorCase{"conntrack limit gone", [](const ProcTree& tree) { tree.remove("sys/net/netfilter/nf_conntrack_max"); },
                      {{COLLECT_CONNTRACK, COLLECTOR_FAILED}}},
        CollectorCase{"no diskstats", [](const ProcTree& tree) { tree.remove("diskstats"); },
                      {{COLLECT_DISKSTATS, COLLECTOR_FAILED}}},
        CollectorCase{"no stat: cpu and stat both", [](const ProcTree& tree) { tree.remove("stat"); },
                      {{COLLECT_CPU, COLLECTOR_FAILED}, {COLLECT_STAT, COLLECTOR_FAILED}}},
        CollectorCase{"stat without its counts", [](const ProcTree& tree) { tree.write("stat", "cpu0 1 2 3 4\nbtime 5\n"); },
                      {{COLLECT_STAT, COLLECTOR_FAILED}}},
        CollectorCase{"garbled meminfo", [](const ProcTree& tree) { tree.write("meminfo", "nothing here\n"); },
                      {{COLLECT_MEMINFO, COLLECTOR_FAILED}}},
        CollectorCase{"no mountinfo", [](const ProcTree& tree) { tree.remove("self/mountinfo"); },
                      {{COLLECT_FILESYSTEM, COLLECTOR_FAILED}}},
        CollectorCase{"file-nr of two figures", [](const ProcTree& tree) { tree.write("sys/fs/file-nr", "1 0\n"); },
                      {{COLLECT_FILEFD, COLLECTOR_FAILED}}}),
    [](const testing::TestParamInfo<CollectorCase>& i) { return case_name(i.index, i.param.what); });

TEST(LinuxCounters, ProcessRowsWithCumulativeSecondsAndBytes) {
    ProcTree tree("normal");
    FakeClocks clocks;
    // A single reading of 2500000001 ns, which shows as 2.500000001 s of CPU.
    clocks.cpu_ns[1] = {2500000001};  // nanoseconds from the process's CPU-time clock
    // The clock reports that the process ended, and its row then keeps a CPU figure of 0 rather
    // than its ticks.
    clocks.cpu_ns[1234] = {FakeClocks::GONE};
    auto c = read(tree, true, clocks);
    ASSERT_EQ(c->proc_rows, 3);
    std::map<int, const proc_row*> rows;
    // Rows are keyed by pid because their order follows the directory walk.
    for (int i = 0; i < c->proc_rows; i++) rows[c->processes[i].pid] = &c->processes[i];
    ASSERT_EQ(rows.count(42), 1u);
    EXPECT_STREQ(rows[42]->name, "worker");
    EXPECT_EQ(rows[42]->read, PROC_READ_CPU | PROC_READ_RESIDENT);
    // Pid 42 has no scripted clock, so its clock is refused and the stat file's 1010 ticks stand
    // in for it.
    EXPECT_DOUBLE_EQ(rows[42]->cpu, 1010 / TICKS_PER_SEC) << "clock refused: the stat file's ticks";
    EXPECT_EQ(rows[42]->resident_bytes, 100000 * PAGE_BYTES);
    EXPECT_DOUBLE_EQ(rows[1]->cpu, 2.500000001) << "the clock, to the nanosecond";
    EXPECT_EQ(rows[1234]->cpu, 0) << "ended before its clock was read: its ticks, none";
}

// Trees that lack or garble files: each missing figure loses exactly its own bit.
struct TreeCase {
    const char* what;
    const char* fixture;
    std::function<void(const ProcTree&)> change;
    // The figure bits, in have()'s layout, that the reading must report.
    uint32_t have;
    // The expected cpu_rows: the per-CPU rows, 1 for a total line alone, or 0 for none.
    int ncpus;
    uint32_t modes;  // of the first CPU row
    // Nonzero process-state counts keyed by state byte; key 0 counts the processes whose state
    // could not be parsed.
    std::map<int, int> states;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.what; }

class LinuxCounterTrees : public testing::TestWithParam<TreeCase> {};

TEST_P(LinuxCounterTrees, LeaveOutOnlyWhatIsMissing) {
    const TreeCase& t = GetParam();
    ProcTree tree(t.fixture);
    if (t.change) t.change(tree);
    // Processes are asked for, so that the state counts are filled.
    auto c = read(tree, true);
    EXPECT_EQ(have(*c), t.have);
    ASSERT_EQ(cpu_rows(*c), t.ncpus);
    // With no CPU rows the modes are not checked, since first_cpu_row would then return an unset
    // total.
    if (t.ncpus > 0) {
        EXPECT_EQ(first_cpu_row(*c).read & WRITTEN_MODES, t.modes);
    }
    // Only nonzero slots are kept, so each case lists just the states it sees.
    std::map<int, int> states;
    for (int i = 0; i < PROC_STATE_SLOTS; i++) {
        if (c->procs_in_state[i]) states[i] = c->procs_in_state[i];
    }
    EXPECT_EQ(states, t.states);
}

const uint32_t ALL = HAVE_MEM_TOTAL | HAVE_MEM_AVAILABLE | HAVE_MEM_CACHED | HAVE_SWAP_TOTAL | HAVE_SWAP_FREE |
                     HAVE_BOOT_TIME | HAVE_LOAD | HAVE_PROC_COUNT;
const uint32_t MEMORY = HAVE_MEM_TOTAL | HAVE_MEM_AVAILABLE | HAVE_MEM_CACHED | HAVE_SWAP_TOTAL | HAVE_SWAP_FREE;
// One process each in S, R and I: the normal tree's init, worker and kthreadd.
const std::map<int, int> NORMAL_STATES = {{'S', 1}, {'R', 1}, {'I', 1}};

// A missing stat loses only the boot time and the CPU rows, and a total line of five counters
// gives a single row with modes 0x1F; the broken tree keeps two S processes, one zombie and one
// stat that could not be parsed.
INSTANTIATE_TEST_SUITE_P(
    Table, LinuxCounterTrees,
    testing::Values(
        TreeCase{"no stat", "normal", [](const ProcTree& tree) { tree.remove("stat"); }, ALL & ~HAVE_BOOT_TIME, 0, 0,
                 NORMAL_STATES},
        TreeCase{"only the total line", "normal",
                 [](const ProcTree& tree) { tree.write("stat", "cpu  1 2 3 4 5\nbtime 5\n"); }, ALL, 1, 0x1Fu,
                 NORMAL_STATES},
        TreeCase{"no meminfo", "normal", [](const ProcTree& tree) { tree.remove("meminfo"); }, ALL & ~MEMORY, 2, 0xFFu,
                 NORMAL_STATES},
        TreeCase{"no loadavg", "normal", [](const ProcTree& tree) { tree.remove("loadavg"); }, ALL & ~HAVE_LOAD, 2, 0xFFu,
                 NORMAL_STATES},
        TreeCase{"no processes", "normal",
                 [](const ProcTree& tree) {
                     // Removing every pid directory leaves no process to count, so only the
                     // process-count bit goes.
                     for (const char* pid : {"1", "42", "1234"}) tree.remove(pid);
                 },
                 ALL & ~HAVE_PROC_COUNT, 2, 0xFFu, {}},
        // Four counters per line, no boot time, no MemAvailable and no SReclaimable: cached is the page cache.
        TreeCase{"old kernel", "old_kernel", nullptr,
                 HAVE_MEM_TOTAL | HAVE_MEM_CACHED | HAVE_SWAP_TOTAL | HAVE_SWAP_FREE | HAVE_LOAD, 1, 0x0Fu, {}},
        // Garbled meminfo keeps only MemTotal; an unparsable stat is counted without a state.
        TreeCase{"broken", "broken", nullptr, HAVE_MEM_TOTAL | HAVE_BOOT_TIME | HAVE_PROC_COUNT, 2, 0xFFu,
                 {{0, 1}, {'Z', 1}, {'S', 2}}}),
    [](const testing::TestParamInfo<TreeCase>& i) { return case_name(i.index, i.param.what); });

// Names holding parentheses, a state letter, a line feed, quotes or backslashes, or nothing at
// all, come back byte for byte; escaping them is left to the writer.
TEST(LinuxCounters, OddNamesAreKeptForTheWriterToEscape) {
    ProcTree tree("odd_names");
    auto c = read(tree, true);
    std::map<int, std::string> names;
    for (int i = 0; i < c->proc_rows; i++) names[c->processes[i].pid] = c->processes[i].name;
    EXPECT_EQ(names[101], "a) (b) S 1");
    EXPECT_EQ(names[102], "line\nfeed");
    EXPECT_EQ(names[104], "quote\"back\\slash");
    EXPECT_EQ(names[107], "");
}

}  // namespace
