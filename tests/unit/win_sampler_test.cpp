// The Windows sampler logic driven by a scripted fake of its platform operations.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/metrics.h"
#include "capture.h"
#include "case_name.h"
#include "sampling/ranking.h"
#include "sampling/windows/win_reading.h"
#include "sampling/windows/win_sampler.h"

#include "win_fake.h"

namespace {

// The second term is 1700000000 seconds in 100 ns units; creation times such as LONG_AGO and T0 +
// WINDOW / 2 are on this same scale.
const uint64_t T0 = 116444736000000000ull + 1700000000ull * 10000000ull;  // the fake's clock at the start
// One millisecond is 10000 units; the share test below works out to a window of 800000 units.
const uint64_t WINDOW = CPU_SAMPLE_MS * 10000ull;                      // in 100 ns units

// Like reading() in the other test: the snapshot starts as a nonzero pattern, so fields the
// sampler fails to set show up.
std::unique_ptr<sys_snapshot> sample(Fake& f, bool by_mem = false) {
    std::unique_ptr<sys_snapshot> snap(new sys_snapshot);
    memset(snap.get(), 0x5A, sizeof *snap);  // whatever it held before is discarded
    const win_ops ops = ops_for(&f);
    sample_windows(snap.get(), &ops, by_mem);
    return snap;
}

// The whole answer of a request, as the metrics action writes it after the sample.
std::string document(Fake& f, bool by_mem = false, int top = 25) {
    // Ranks the sample, keeping at most top rows, then writes it with a fixed utc string so the
    // whole output can be compared.
    auto s = sample(f, by_mem);
    const int shown = rank_processes(s.get(), by_mem, top);
    return captured_stdout([&] { write_metrics_document(s.get(), "2024-05-06T07:08:09Z", shown, by_mem); });
}

// Splits cpu into a kernel quarter and a user remainder, so only their sum matters: 1000000
// becomes 250000 kernel and 750000 user.
win_system_process proc(uint32_t pid, const std::u16string& name, uint64_t create, uint64_t cpu, uint64_t ws,
                        uint32_t threads = 1) {
    win_system_process p;
    memset(&p, 0, sizeof p);
    p.pid = pid;
    for (size_t i = 0; i < name.size() && i < 127; i++) p.image_name[i] = name[i];
    p.kernel = cpu / 4;
    p.user = cpu - cpu / 4;
    p.working_set = ws;
    p.create_time = create;
    p.threads = threads;
    return p;
}

// 36000000000 units of 100 ns is 3600 seconds.
const uint64_t LONG_AGO = T0 - 36000000000ull;  // an hour before the window
// RUNNING and READY threads make a process running. A process whose threads are all suspended is
// stopped; any other wait makes it sleeping.
const win_thread RUNNING{WIN_THREAD_RUNNING, 0}, READY{WIN_THREAD_READY, 0}, WAITING{WIN_THREAD_WAITING, 6},
    SUSPENDED{WIN_THREAD_WAITING, WIN_WAIT_SUSPENDED};

// Two processors, busy 80 % and 25 % over the window; processes of every kind at both ends.
Fake node() {
    Fake f;
    f.ticks = 3600400;
    // Processor 0 gains idle 160000, kernel 400000 and user 400000: busy is kernel + user - idle,
    // 640000 of 800000, so 80%. Processor 1 gains 600000, 700000 and 100000: 200000 of 800000, so
    // 25%. Together that is 840000 of 1600000, 52.5%.
    f.groups = {{{1000, 1500, 500}, {2000, 2200, 300}}};
    f.later_groups = {{{{1000 + 160000, 1500 + 400000, 500 + 400000}, {2000 + 600000, 2200 + 700000, 300 + 100000}}}};
    f.system_processes = {proc(0, u"", 0, 900000000, 8192),
                          proc(4, u"System", LONG_AGO, 1000000, 1 << 20, 150),
                          proc(100, u"spin.exe", LONG_AGO, 5000000, 3 << 20),
                          proc(200, u"half.exe", LONG_AGO, 7000000, 2 << 20, 2),
                          proc(300, u"gone.exe", LONG_AGO, 100, 4 << 20),
                          proc(400, u"old.exe", LONG_AGO, 900000, 5 << 20),
                          proc(600, u"frozen.exe", LONG_AGO, 300, 6 << 20, 3),
                          proc(700, u"many.exe", LONG_AGO, 0, 7 << 20, 1000),
                          proc(800, u"caf\u00e9.exe", LONG_AGO, 50, (10 << 20) + 1023)};
    // gone.exe is absent, so it is not reported. Pid 400 now has a creation time inside the
    // window, so it is measured as new.exe from its start, not against old.exe's figure.
    f.later_process_lists = {{proc(0, u"", 0, 901600000, 8192),
                              proc(4, u"System", LONG_AGO, 1000000 + 8000, 1 << 20, 150),
                              proc(100, u"spin.exe", LONG_AGO, 5000000 + WINDOW, 3 << 20),
                              proc(200, u"half.exe", LONG_AGO, 7000000 + WINDOW / 2, 2 << 20, 2),
                              // pid 400 taken by a process started half way through the window
                              proc(400, u"new.exe", T0 + WINDOW / 2, 200000, 1 << 20),
                              proc(500, u"born.exe", T0 + 3 * WINDOW / 4, 100000, 1 << 20),
                              proc(600, u"frozen.exe", LONG_AGO, 300, 6 << 20, 3),
                              proc(700, u"many.exe", LONG_AGO, 2500000, 7 << 20, 1000),
                              proc(800, u"caf\u00e9.exe", LONG_AGO, 50, (10 << 20) + 1023, 2),
                              // there before the window, yet missing from the first list
                              proc(900, u"unseen.exe", LONG_AGO, 99999999, 1 << 10)}};
    // Pids with no thread list, such as 400 and 500, come out sleeping.
    f.threads[100] = {RUNNING};
    f.threads[200] = {WAITING, READY};
    f.threads[600] = {SUSPENDED, SUSPENDED, SUSPENDED};
    std::vector<win_thread> many(1000, SUSPENDED);
    // One ready thread among 999 suspended ones is enough to make many.exe running.
    many[999] = READY;
    f.threads[700] = many;
    f.threads[800] = {SUSPENDED, WAITING};
    return f;
}

// The fixed start of every successful document.
const std::string HEAD = "{\"ok\":true,\"action\":\"metrics\",\"plugin\":\"plugin_ravlen\",\"version\":\"" PLUGIN_VERSION
                         "\",\"platform\":\"" PLATFORM_NAME "\",";
// After the processes: the uptime the counters were read at, the volumes and the interfaces (the
// fake has two volumes and no interface).
std::string tail(const char* uptime_ms) {
    // uptime_ms is the ticks figure as given; the two volumes and empty interface list come from
    // the fake's defaults.
    return std::string(",\"uptime_ms\":") + uptime_ms +
           ",\"mounts\":[{\"mountpoint\":\"C:\\\\\",\"fstype\":\"NTFS\",\"size_bytes\":100,\"used_bytes\":30,"
           "\"avail_bytes\":60},{\"mountpoint\":\"D:\\\\\",\"fstype\":\"CDFS\",\"size_bytes\":650,"
           "\"used_bytes\":650,\"avail_bytes\":0}],\"nets\":[]}\n";
}
// The whole document when the sample cannot stand, with no partial figures.
const std::string FAILED =
    "{\"ok\":false,\"error\":\"sample_failed\",\"message\":\"could not read local system counters on this node\"}\n";

TEST(WinSampler, WholeDocumentOfAScriptedNode) {
    Fake f = node();
    // many.exe gains 2500000, over three windows, yet shows 200.0, two processors' worth. half
    // gains 400000 of 800000 (50). new.exe gains 200000 over the 400000 since it started (50), and
    // born.exe 100000 over 200000. System gains 8000 (1.0). unseen.exe has no first figure and
    // shows 0.0. Equal shares come in order of larger rss_kb, and proc_count 9 is the ten later
    // entries less pid 0.
    EXPECT_EQ(document(f),
              HEAD + "\"host\":\"NODE-7\",\"cpu_model\":\"Fake(R) CPU 9000 @ 3.00GHz\",\"utc\":\"2024-05-06T07:08:09Z\","
                     "\"cpu_pct\":52.5,\"ncores\":2,\"cores\":[{\"core\":0,\"pct\":80.0},{\"core\":1,\"pct\":25.0}],"
                     "\"mem\":{\"total_kb\":16777216,\"used_kb\":10485760,\"free_kb\":6291456,\"cached_kb\":1048576,"
                     "\"pct\":62.5},\"swap\":{\"total_kb\":4194304,\"used_kb\":1048576,\"pct\":25.0},"
                     "\"uptime_sec\":3600,\"load\":{\"available\":false,\"load1\":0.00,\"load5\":0.00,\"load15\":0.00},"
                     "\"proc_count\":9,\"top\":9,\"sort\":\"cpu\",\"processes\":["
                     "{\"pid\":700,\"name\":\"many.exe\",\"cpu\":200.0,\"rss_kb\":7168,\"state\":\"R\"},"
                     "{\"pid\":100,\"name\":\"spin.exe\",\"cpu\":100.0,\"rss_kb\":3072,\"state\":\"R\"},"
                     "{\"pid\":200,\"name\":\"half.exe\",\"cpu\":50.0,\"rss_kb\":2048,\"state\":\"R\"},"
                     "{\"pid\":400,\"name\":\"new.exe\",\"cpu\":50.0,\"rss_kb\":1024,\"state\":\"S\"},"
                     "{\"pid\":500,\"name\":\"born.exe\",\"cpu\":50.0,\"rss_kb\":1024,\"state\":\"S\"},"
                     "{\"pid\":4,\"name\":\"System\",\"cpu\":1.0,\"rss_kb\":1024,\"state\":\"S\"},"
                     "{\"pid\":800,\"name\":\"caf\xC3\xA9.exe\",\"cpu\":0.0,\"rss_kb\":10240,\"state\":\"S\"},"
                     "{\"pid\":600,\"name\":\"frozen.exe\",\"cpu\":0.0,\"rss_kb\":6144,\"state\":\"T\"},"
                     "{\"pid\":900,\"name\":\"unseen.exe\",\"cpu\":0.0,\"rss_kb\":1,\"state\":\"S\"}]" +
                  tail("3600400"));
    // Exactly one wait, of CPU_SAMPLE_MS, between the two readings.
    EXPECT_EQ(f.sleeps, std::vector<uint32_t>{CPU_SAMPLE_MS});
    EXPECT_EQ(f.opens, 0) << "no process is opened";
    EXPECT_EQ(f.lists_open, 0) << "each list is let go";
    // Two process lists are taken, one at each end of the window.
    EXPECT_EQ(f.process_lists, 2u);
}

// The same node by memory, three rows shown; and a bare one: one processor, no page file, no
// processor model, no system cache, a process list of the idle process and one other.
TEST(WinSampler, WholeDocumentsOfOtherScriptedNodes) {
    Fake f = node();
    // By memory, the three largest working sets: 10240, 7168 and 6144 KiB. The extra 1023 bytes of
    // café.exe are dropped.
    EXPECT_EQ(document(f, true, 3),
              HEAD + "\"host\":\"NODE-7\",\"cpu_model\":\"Fake(R) CPU 9000 @ 3.00GHz\",\"utc\":\"2024-05-06T07:08:09Z\","
                     "\"cpu_pct\":52.5,\"ncores\":2,\"cores\":[{\"core\":0,\"pct\":80.0},{\"core\":1,\"pct\":25.0}],"
                     "\"mem\":{\"total_kb\":16777216,\"used_kb\":10485760,\"free_kb\":6291456,\"cached_kb\":1048576,"
                     "\"pct\":62.5},\"swap\":{\"total_kb\":4194304,\"used_kb\":1048576,\"pct\":25.0},"
                     "\"uptime_sec\":3600,\"load\":{\"available\":false,\"load1\":0.00,\"load5\":0.00,\"load15\":0.00},"
                     "\"proc_count\":9,\"top\":3,\"sort\":\"mem\",\"processes\":["
                     "{\"pid\":800,\"name\":\"caf\xC3\xA9.exe\",\"cpu\":0.0,\"rss_kb\":10240,\"state\":\"S\"},"
                     "{\"pid\":700,\"name\":\"many.exe\",\"cpu\":200.0,\"rss_kb\":7168,\"state\":\"R\"},"
                     "{\"pid\":600,\"name\":\"frozen.exe\",\"cpu\":0.0,\"rss_kb\":6144,\"state\":\"T\"}]" +
                  tail("3600400"));

    Fake bare;
    bare.name = u"B\u00c4RE";
    // uptime_sec is rounded: 59999 ms gives 60, while 3600400 gives 3600.
    bare.ticks = 59999;
    bare.processor_count = 1;
    bare.groups = {{{0, 100, 0}}};
    // Idle gains three quarters of the window and kernel the whole window, so busy is a quarter.
    bare.later_groups = {{{{WINDOW * 3 / 4, 100 + WINDOW, 0}}}};  // a quarter busy, all of it system time
    // Total is 8 GiB plus 1023 bytes, which drop to 8388608 KiB; with 8 GiB available, used is 0.
    bare.memory = {(8ull << 30) + 1023, 8ull << 30, 0, 0};
    bare.registry.clear();
    bare.performance_ok = false;
    bare.page_file_rows.clear();
    // Only System is listed once pid 0 is left out; it has no processor time, so its share is 0.0.
    bare.system_processes = {proc(0, u"", 0, 0, 0), proc(4, u"System", LONG_AGO, 0, 0)};
    EXPECT_EQ(document(bare),
              HEAD + "\"host\":\"B\xC3\x84RE\",\"cpu_model\":\"\",\"utc\":\"2024-05-06T07:08:09Z\","
                     "\"cpu_pct\":25.0,\"ncores\":1,\"cores\":[{\"core\":0,\"pct\":25.0}],"
                     "\"mem\":{\"total_kb\":8388608,\"used_kb\":0,\"free_kb\":8388608,\"cached_kb\":0,\"pct\":0.0},"
                     "\"swap\":{\"total_kb\":0,\"used_kb\":0,\"pct\":0.0},"
                     "\"uptime_sec\":60,\"load\":{\"available\":false,\"load1\":0.00,\"load5\":0.00,\"load15\":0.00},"
                     "\"proc_count\":1,\"top\":1,\"sort\":\"cpu\",\"processes\":["
                     "{\"pid\":4,\"name\":\"System\",\"cpu\":0.0,\"rss_kb\":0,\"state\":\"S\"}]" +
                  tail("59999"));
}

// Nothing but the wait lies between the processors' readings, and the process lists lie just
// outside them; everything else is read after the window.
TEST(WinSampler, OnlyTheWaitInsideTheWindow) {
    Fake f = node();
    sample(f);
    // Clock reads are dropped, and each processor reading is kept once, at its group 0 query.
    std::vector<std::string> order;
    for (const std::string& c : f.calls) {
        if (c != "clock" && c.rfind("processors ", 0) != 0) order.push_back(c);
        if (c == "processors 0") order.push_back("processors");
    }
    // The two processor readings lie on either side of the sleep, and the process lists just
    // outside them; the name, memory, cache, page file and ticks calls all come after.
    EXPECT_EQ(order, (std::vector<std::string>{"processes", "processors", "sleep", "processors", "processes", "name",
                                               "memory", "performance", "page files", "ticks"}));
}

// A machine without the figures that Windows leaves to later versions or to configuration.
TEST(WinSampler, NoPageFileNoModelNoCacheNoSecondList) {
    Fake f = node();
    f.registry.clear();
    f.performance_ok = false;
    f.page_file_rows.clear();
    // Only the second process list is refused.
    f.failing_process_list = 1;
    const std::string out = document(f);
    EXPECT_NE(out.find("\"cpu_model\":\"\",\"utc\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"cached_kb\":0,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"swap\":{\"total_kb\":0,\"used_kb\":0,\"pct\":0.0}"), std::string::npos) << out;
    // Without the second list no rows are reported, but the processor figures still stand.
    EXPECT_NE(out.find("\"proc_count\":0,\"top\":0,\"sort\":\"cpu\",\"processes\":[]" + tail("3600400")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"cpu_pct\":52.5,"), std::string::npos) << out;
    EXPECT_EQ(f.lists_open, 0);
}

// What fails the sample, and what leaves only its own figure empty.
struct FailCase {
    // Label printed by PrintTo.
    const char* what;
    // Changes the node fake so that one call goes wrong.
    void (*script)(Fake&);
    // Whether the document must still be a successful sample.
    bool ok;
    const char* expected;  // a piece of the document, where it is not the failure
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class WinSamplerFailure : public testing::TestWithParam<FailCase> {};

TEST_P(WinSamplerFailure, FailsOnlyWhereTheSampleCannotStand) {
    Fake f = node();
    GetParam().script(f);
    const std::string out = document(f);
    // A failed sample gives the error document alone, with nothing of the sample.
    if (!GetParam().ok) {
        EXPECT_EQ(out, FAILED);
    } else {
        EXPECT_NE(out.find(GetParam().expected), std::string::npos) << out;
    }
    EXPECT_EQ(f.lists_open, 0);
    // Even a sample that fails early waits no more than once.
    EXPECT_LE(f.sleeps.size(), 1u);
}

// Processor or memory faults, and total memory under 1 KiB, fail the sample. A refused process
// list, name, page file list or cache figure leaves only its own field empty.
INSTANTIATE_TEST_SUITE_P(
    Table, WinSamplerFailure,
    testing::Values(
        FailCase{"first processor reading refused", [](Fake& f) { f.processors_failing_from = 0; }, false, ""},
        FailCase{"second processor reading refused", [](Fake& f) { f.processors_failing_from = 1; }, false, ""},
        FailCase{"no processor count", [](Fake& f) { f.processor_count = 0; }, false, ""},
        FailCase{"memory status refused", [](Fake& f) { f.memory_ok = false; }, false, ""},
        FailCase{"below one KiB of memory", [](Fake& f) { f.memory.total_phys = 1023; }, false, ""},
        FailCase{"first process list refused", [](Fake& f) { f.failing_process_list = 0; }, true,
                 "\"proc_count\":0,\"top\":0,\"sort\":\"cpu\",\"processes\":[],\"uptime_ms\":3600400,"},
        FailCase{"no computer name", [](Fake& f) { f.name_ok = false; }, true, "\"host\":\"\",\"cpu_model\":\"Fake"},
        FailCase{"page files refused", [](Fake& f) { f.page_files_ok = false; }, true,
                 "\"swap\":{\"total_kb\":0,\"used_kb\":0,\"pct\":0.0}"},
        FailCase{"system cache refused", [](Fake& f) { f.performance_ok = false; }, true, "\"cached_kb\":0,\"pct\":62.5}"}),
    labelled<FailCase>);

struct CpuCase {
    const char* what;
    // The processor's readings at the two ends of the window, as {idle, kernel, user}.
    win_processor_times first, second;
    double pct;
};

void PrintTo(const CpuCase& c, std::ostream* os) { *os << c.what; }

class WinCpu : public testing::TestWithParam<CpuCase> {};

// One processor, so that the machine's figure is the processor's.
TEST_P(WinCpu, ShareOfTheWindowHeldTo0To100AndNeverDividingByZero) {
    Fake f = node();
    // One processor, so the single core row and the machine figure must agree.
    f.processor_count = 1;
    f.groups = {{GetParam().first}};
    f.later_groups = {{{GetParam().second}}};
    auto s = sample(f);
    EXPECT_EQ(s->ok, 1);
    ASSERT_EQ(s->ncores, 1);
    EXPECT_DOUBLE_EQ(s->cpu_pct, GetParam().pct);
    EXPECT_DOUBLE_EQ(s->cores[0].pct, GetParam().pct);
}

// If counters go back, or kernel falls below idle, the share is 0 and not negative. Beyond 2^53
// the deltas are idle 1, kernel 4 and user 1, so busy is 4 of 5, 80%; that needs the differences
// taken as integers, because values near 2^60 are not exact as doubles.
INSTANTIATE_TEST_SUITE_P(
    Table, WinCpu,
    testing::Values(CpuCase{"all idle", {0, 0, 0}, {1000, 1000, 0}, 0.0},
                    CpuCase{"all busy", {0, 0, 0}, {0, 500, 500}, 100.0},
                    CpuCase{"nothing passed", {5, 10, 10}, {5, 10, 10}, 0.0},
                    CpuCase{"counters went back", {500, 1000, 1000}, {0, 0, 0}, 0.0},
                    CpuCase{"kernel below idle", {0, 0, 0}, {900, 100, 0}, 0.0},
                    CpuCase{"a quarter", {0, 0, 0}, {750, 1000, 0}, 25.0},
                    CpuCase{"beyond 2^53", {1ull << 60, (1ull << 61), 1ull << 60}, {(1ull << 60) + 1, (1ull << 61) + 4, (1ull << 60) + 1}, 80.0}),
    labelled<CpuCase>);

struct MemCase {
    const char* what;
    // As the cases use it: total physical, available, then the commit limit and charge.
    win_memory_status status;
    // Each page file as {size, in use} in bytes, summed before conversion to KiB.
    std::vector<win_page_file> page_files;
    double total, free, used, swap_total, swap_used;
};

void PrintTo(const MemCase& c, std::ostream* os) { *os << c.what; }

class WinMemory : public testing::TestWithParam<MemCase> {};

// Swap is the page files, never the commit charge of GlobalMemoryStatusEx.
TEST_P(WinMemory, WholeKibAndPageFilesAsSwap) {
    const MemCase& c = GetParam();
    Fake f = node();
    f.memory = c.status;
    f.page_file_rows = c.page_files;
    auto s = sample(f);
    EXPECT_EQ(s->ok, 1);
    EXPECT_EQ(s->mem_total_kb, c.total);
    EXPECT_EQ(s->mem_free_kb, c.free);
    EXPECT_EQ(s->mem_used_kb, c.used);
    EXPECT_EQ(s->swap_total_kb, c.swap_total);
    EXPECT_EQ(s->swap_used_kb, c.swap_used);
}

// 1073741823 bytes drop to 1048575 KiB, and 1023 bytes in use drop to 0. Available is held at
// total. The commit limit does not count as swap. Page files of 1 MiB and 3 MiB make 4096 KiB,
// with 1 KiB + 1 MiB = 1025 KiB in use; use beyond the size is held at the size. 2^62 bytes is
// 2^52 KiB.
INSTANTIATE_TEST_SUITE_P(
    Table, WinMemory,
    testing::Values(
        MemCase{"remainder dropped", {1073741823, 1023, 1ull << 40, 1ull << 39}, {{1073741823, 1023}}, 1048575, 0, 1048575,
                1048575, 0},
        MemCase{"available above total", {4096, 8192, 0, 0}, {}, 4, 4, 0, 0, 0},
        MemCase{"no page file, a large commit limit", {4096, 1024, 24ull << 30, 22ull << 30}, {}, 4, 1, 3, 0, 0},
        MemCase{"two page files summed", {4096, 0, 0, 0}, {{1 << 20, 1 << 10}, {3 << 20, 1 << 20}}, 4, 0, 4, 4096, 1025},
        MemCase{"in use above the size", {4096, 0, 0, 0}, {{1 << 20, 2 << 20}}, 4, 0, 4, 1024, 1024},
        MemCase{"huge", {1ull << 62, 0, 0, 0}, {{1ull << 62, 1ull << 61}}, 4503599627370496.0, 0, 4503599627370496.0,
                4503599627370496.0, 2251799813685248.0}),
    labelled<MemCase>);

TEST(WinSampler, CachedMemoryIsTheSystemCacheSaturated) {
    // Each entry is {pages, page size, expected KiB}. 262144 pages of 4096 bytes give 1048576 KiB,
    // and 3 of 65536 give 192. 2^62 pages overflow 64 bits and give the largest 64-bit byte count
    // over 1024, 2^54 - 1. A zero page size gives 0.
    for (const auto& c : std::vector<std::array<uint64_t, 3>>{{262144, 4096, 1048576}, {3, 65536, 192}, {1ull << 62, 4096, 18014398509481983ull}, {5, 0, 0}}) {
        Fake f = node();
        f.performance = win_performance_info{c[0], c[1]};
        auto s = sample(f);
        EXPECT_EQ(s->mem_cached_kb, static_cast<double>(c[2])) << c[0] << " pages of " << c[1];
    }
}

struct ModelCase {
    const char* what;
    std::u16string registry;
    std::string model;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.what; }

class WinModel : public testing::TestWithParam<ModelCase> {};

TEST_P(WinModel, TrimmedUtf8WithinTheField) {
    Fake f = node();
    // The processor model is read from the registry value WIN_PROCESSOR_NAME.
    f.registry[WIN_PROCESSOR_NAME] = GetParam().registry;
    auto s = sample(f);
    EXPECT_EQ(std::string(s->cpu_model), GetParam().model);
}

// Leading and trailing spaces are trimmed, and a blank value becomes empty. 126 a's plus é would
// need 128 bytes, over the field's 127, so é is dropped whole; 200 x's are cut at 127.
INSTANTIATE_TEST_SUITE_P(
    Table, WinModel,
    testing::Values(ModelCase{"padded", u"   Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz ", "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"},
                    ModelCase{"blank", u"    ", ""},
                    ModelCase{"non-ASCII", u"Proc\u00e9sseur \u4e2d", "Proc\xC3\xA9sseur \xE4\xB8\xAD"},
                    ModelCase{"cut at a character", std::u16string(126, u'a') + u"\u00e9", std::string(126, 'a')},
                    ModelCase{"longer than the field", std::u16string(200, u'x'), std::string(127, 'x')}),
    labelled<ModelCase>);

struct HostCase {
    const char* what;
    bool ok;
    std::u16string name;
    std::string host;
};

class WinHost : public ::testing::TestWithParam<HostCase> {};

// Whatever the name call gives, the sample goes on; the name arrives as UTF-8 within 127 bytes.
TEST_P(WinHost, NameBecomesUtf8AndNeverStopsTheSample) {
    Fake f = node();
    f.name_ok = GetParam().ok;
    f.name = GetParam().name;
    auto s = sample(f);
    EXPECT_EQ(s->ok, 1);
    EXPECT_EQ(std::string(s->host), GetParam().host);
}

// Builds the expected UTF-8 by repeating a character's bytes.
std::string repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++) out += text;
    return out;
}

// A failed call gives an empty host. A lone surrogate becomes the three-byte replacement
// character. Names are cut at 127 bytes, only at whole characters.
INSTANTIATE_TEST_SUITE_P(
    Names, WinHost,
    ::testing::Values(HostCase{"ascii", true, u"NODE-7", "NODE-7"},
                      HostCase{"failed_call", false, u"NODE-7", ""},
                      HostCase{"latin_capital_e_acute", true, u"\u00c9COLE-01", "\xc3\x89" "COLE-01"},
                      HostCase{"cjk", true, u"\u670d\u52a1\u5668", "\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8"},
                      HostCase{"lone_surrogate", true, u"A\xd800" u"B", "A\xef\xbf\xbd" "B"},
                      HostCase{"long_ascii_cut_to_127", true, std::u16string(200, u'h'), std::string(127, 'h')},
                      // 63 two-byte characters fill 126 bytes; the 64th would not fit whole.
                      HostCase{"long_two_byte_cut_at_boundary", true, std::u16string(100, u'\u00e9'),
                               repeat("\xc3\xa9", 63)}),
    labelled<HostCase>);

// The lists are read at a moment half way through each query, and each process's share is taken
// over the time between those moments.
TEST(WinSampler, ShareOverTheTimeBetweenTheLists) {
    Fake f = node();
    // Each clock read moves the fake's clock on by 20000 units, so the time between the lists
    // grows past the sleep alone.
    f.clock_step = 20000;  // each read of the clock takes 2 ms: the window seen is 84 ms
    auto s = sample(f);
    ASSERT_EQ(rank_processes(s.get(), false, 2), 2);
    // processes[1] is spin.exe, which gained one window of 800000 units measured over 840000.
    EXPECT_DOUBLE_EQ(s->processes[1].cpu, 100.0 * 800000 / 840000) << s->processes[1].name;
}

// 5000 processes, more than the table holds, the busiest last: the table keeps the 4096 busiest
// over the window, not over their lives.
TEST(WinSampler, KeepsTheBusiest4096OfTheWholeList) {
    Fake f = node();
    f.system_processes.clear();
    f.later_process_lists = {{}};
    for (uint32_t i = 0; i < 5000; i++) {
        // Lifetime figures fall down the list while the gains in the window, i * 100, rise, so
        // ranking by lifetime would pick the wrong 4096.
        const uint64_t life = (5000 - i) * 1000000ull;  // the first listed have run longest
        f.system_processes.push_back(proc(8 + i * 4, u"svchost.exe", LONG_AGO, life, 1 << 20));
        f.later_process_lists[0].push_back(proc(8 + i * 4, u"svchost.exe", LONG_AGO, life + i * 100, 1 << 20));
    }
    auto s = sample(f);
    ASSERT_EQ(s->proc_count, MAX_PROCS);
    std::set<int32_t> kept;
    for (int i = 0; i < s->proc_count; i++) kept.insert(s->processes[i].pid);
    std::set<int32_t> busiest;
    // The busiest are entries 904 to 4999, since 5000 - 4096 = 904.
    for (uint32_t i = 5000 - MAX_PROCS; i < 5000; i++) busiest.insert(static_cast<int32_t>(8 + i * 4));
    EXPECT_EQ(kept, busiest);
    ASSERT_EQ(rank_processes(s.get(), false, 1), 1);
    EXPECT_EQ(s->processes[0].pid, static_cast<int32_t>(8 + 4999 * 4));
    // Entry 4999 gains 499900 units, 4999 * 100 * 100 / WINDOW percent.
    EXPECT_DOUBLE_EQ(s->processes[0].cpu, 4999 * 100 * 100.0 / WINDOW);
}

TEST(WinSampler, HugeWorkingSetSaturatesInsteadOfWrapping) {
    Fake f = node();
    // big.exe is only in the second list, so its working set alone is tested; 1 << 45 bytes
    // overflows int32 KiB.
    f.later_process_lists = {{proc(8, u"big.exe", LONG_AGO, 0, 1ull << 45)}};
    auto s = sample(f);
    ASSERT_EQ(s->proc_count, 1);
    EXPECT_EQ(s->processes[0].rss_kb, 2147483647);
}

// Many processors, in groups: a core tile for each the record holds.
TEST(WinSampler, ThreeHundredProcessorsInFiveGroups) {
    Fake f = node();
    // 300 processors in five groups of at most 64.
    f.processor_count = 300;
    f.group_count = 5;
    f.groups.clear();
    f.later_groups = {{}};
    for (uint32_t listed = 0; listed < 300;) {
        std::vector<win_processor_times> a, b;
        for (uint32_t i = 0; i < 64 && listed < 300; i++, listed++) {
            a.push_back({0, 0, 0});
            // Odd ones idle, even ones busy; those beyond the table busy too.
            const bool busy = listed % 2 == 0 || listed >= MAX_CORES;
            b.push_back(busy ? win_processor_times{0, 400000, 400000} : win_processor_times{800000, 800000, 0});
        }
        f.groups.push_back(a);
        f.later_groups[0].push_back(b);
    }
    auto s = sample(f);
    EXPECT_EQ(s->ok, 1);
    ASSERT_EQ(s->ncores, MAX_CORES);
    for (int i = 0; i < MAX_CORES; i++) {
        EXPECT_EQ(s->cores[i].core, i);
        EXPECT_EQ(s->cores[i].pct, i % 2 ? 0.0 : 100.0) << i;
    }
    // The machine figure divides 172 busy processors by all 300, counting those that have no core
    // row.
    EXPECT_NEAR(s->cpu_pct, 100.0 * (128 + 44) / 300, 1e-9) << "the processors beyond the table count too";
}

struct NameCase {
    const char* what;
    std::u16string units;
    std::string utf8;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }


class Utf16Name : public testing::TestWithParam<NameCase> {};

TEST_P(Utf16Name, BecomesUtf8CutAtACharacterBoundary) {
    const NameCase& c = GetParam();
    // A 64-byte buffer filled with 'x' makes a missing terminator or an overrun visible.
    char out[64];
    memset(out, 'x', sizeof out);
    std::vector<uint16_t> units(c.units.begin(), c.units.end());
    // The terminator is appended and counted in units.size(), so the conversion stops at it, not
    // at the count.
    units.push_back(0);
    const size_t n = utf16_to_utf8(units.data(), units.size(), out, sizeof out);
    EXPECT_EQ(std::string(out), c.utf8);
    EXPECT_EQ(n, c.utf8.size());
    // At most 63 bytes, which leaves room for the terminator in 64.
    EXPECT_LE(n, 63u);
}

// The encoding of the replacement character used for lone surrogates.
const std::string FFFD = "\xEF\xBF\xBD";
const std::string ZHONG = "\xE4\xB8\xAD";  // U+4E2D

std::string times(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

// 62 a's plus é would need 64 bytes and 61 a's plus é need 63, so only the latter fits. 22 CJK
// characters keep 21 (63 bytes). 60 a's plus a four-byte pair would need 64. A unit of 0x0100 does
// not end the name.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16Name,
    testing::Values(
        NameCase{"ascii", u"notepad.exe", "notepad.exe"},
        NameCase{"empty", u"", ""},
        NameCase{"latin", u"\u00e9", "\xC3\xA9"},
        NameCase{"cjk", u"\u4e2d.exe", ZHONG + ".exe"},
        NameCase{"u0100 keeps going", u"\u0100a", "\xC4\x80" "a"},
        NameCase{"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        NameCase{"lone high at end", std::u16string(1, u'\xD83D'), FFFD},
        NameCase{"lone high then letter", std::u16string(u"\xD83D") + u"a", FFFD + "a"},
        NameCase{"lone low", std::u16string(u"\xDE00") + u"b", FFFD + "b"},
        NameCase{"two highs", std::u16string(u"\xD83D\xD83D\xDE00"), FFFD + "\xF0\x9F\x98\x80"},
        NameCase{"63 units kept", std::u16string(70, u'a'), std::string(63, 'a')},
        NameCase{"two-byte char that does not fit", std::u16string(62, u'a') + u"\u00e9", std::string(62, 'a')},
        NameCase{"two-byte char that just fits", std::u16string(61, u'a') + u"\u00e9", std::string(61, 'a') + "\xC3\xA9"},
        NameCase{"21 cjk fill 63 bytes", std::u16string(22, u'\u4e2d'), times(ZHONG, 21)},
        NameCase{"pair that does not fit", std::u16string(60, u'a') + u"\U0001F600", std::string(60, 'a')}),
    labelled<NameCase>);

TEST(Utf16NameLimit, StopsAtTheUnitLimitWithoutATerminator) {
    uint16_t units[4] = {'a', 'b', 'c', 'd'};
    char out[64];
    // The unit limit of 3 stops before 'd' though no terminator is read; the output is still
    // terminated.
    EXPECT_EQ(utf16_to_utf8(units, 3, out, sizeof out), 3u);
    EXPECT_STREQ(out, "abc");
    uint16_t pair_cut[2] = {'z', 0xD83D};  // the high half is the last readable unit
    // A high half with no unit after it becomes the replacement character: 1 + 3 = 4 bytes.
    EXPECT_EQ(utf16_to_utf8(pair_cut, 2, out, sizeof out), 4u);
    EXPECT_EQ(std::string(out), "z" + FFFD);
}

}  // namespace
