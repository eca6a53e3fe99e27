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

#include "case_name.h"
#include "sampling/ranking.h"
#include "sampling/windows/win_reading.h"
#include "sampling/windows/win_sampler.h"

#include "win_fake.h"

namespace {

std::unique_ptr<sys_snapshot> sample(Fake& f) {
    std::unique_ptr<sys_snapshot> snap(new sys_snapshot);
    memset(snap.get(), 0x5A, sizeof *snap);  // whatever it held before is discarded
    const win_ops ops = ops_for(&f);
    sample_windows(snap.get(), &ops);
    return snap;
}

Fake normal() {
    Fake f;
    // idle 600, kernel 1000, user 1000 over the window: busy 1400 of 2000 = 70 %.
    f.times = {{{1000, 3000, 1000}}, {{1600, 4000, 2000}}};
    f.processes = {{0, u"[System Process]", false, false, 0},
                   {4, u"System", true, false, 0},
                   {100, u"notepad.exe", true, true, (10ull << 20) + 1023},
                   {200, u"caf\u00e9.exe", true, true, 4096}};
    return f;
}

TEST(WinSampler, FillsEveryMeasuredField) {
    Fake f = normal();
    auto s = sample(f);
    EXPECT_EQ(s->ok, 1);
    EXPECT_STREQ(s->platform, PLATFORM_NAME);
    EXPECT_STREQ(s->host, "NODE-7");
    EXPECT_DOUBLE_EQ(s->cpu_pct, 70.0);
    EXPECT_EQ(f.sleeps, std::vector<uint32_t>{CPU_SAMPLE_MS});
    EXPECT_EQ(f.calls, (std::vector<std::string>{"name", "times", "sleep", "times", "memory", "ticks", "snapshot"}));
    EXPECT_EQ(s->mem_total_kb, 16.0 * 1024 * 1024);
    EXPECT_EQ(s->mem_free_kb, 6.0 * 1024 * 1024);
    EXPECT_EQ(s->mem_used_kb, 10.0 * 1024 * 1024);
    EXPECT_EQ(s->swap_total_kb, 24.0 * 1024 * 1024);
    EXPECT_EQ(s->swap_used_kb, 4.0 * 1024 * 1024);
    EXPECT_DOUBLE_EQ(s->uptime_sec, 2.5);
    // Figures this platform does not measure stay zero.
    EXPECT_EQ(s->ncores, 0);
    EXPECT_STREQ(s->cpu_model, "");
    EXPECT_EQ(s->mem_cached_kb, 0);
    EXPECT_EQ(s->load_available, 0);
    EXPECT_EQ(s->load1 + s->load5 + s->load15, 0);
    EXPECT_EQ(s->cores[0].core, 0);

    ASSERT_EQ(s->proc_count, 4);
    const int pids[] = {0, 4, 100, 200};
    const int rss[] = {0, 0, 10240, 4};
    const char* names[] = {"[System Process]", "System", "notepad.exe", "caf\xC3\xA9.exe"};
    for (int i = 0; i < 4; i++) {
        const proc_row& r = s->processes[i];
        EXPECT_EQ(r.pid, pids[i]);
        EXPECT_EQ(r.rss_kb, rss[i]) << "row " << i;
        EXPECT_STREQ(r.name, names[i]);
        EXPECT_EQ(r.cpu, 0.0);
        EXPECT_EQ(r.state, 'R');
    }
    EXPECT_TRUE(f.open_handles.empty());
    EXPECT_EQ(f.bad_closes, 0);
}

struct CpuCase {
    const char* what;
    std::array<uint64_t, 3> first, second;
    double pct;
};

void PrintTo(const CpuCase& c, std::ostream* os) { *os << c.what; }


class WinCpu : public testing::TestWithParam<CpuCase> {};

TEST_P(WinCpu, ShareOfTheWindowClampedAndNeverDividingByZero) {
    Fake f = normal();
    f.times = {GetParam().first, GetParam().second};
    auto s = sample(f);
    EXPECT_EQ(s->ok, 1);
    EXPECT_DOUBLE_EQ(s->cpu_pct, GetParam().pct);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WinCpu,
    testing::Values(CpuCase{"all idle", {{0, 0, 0}}, {{1000, 1000, 0}}, 0.0},
                    CpuCase{"all busy", {{0, 0, 0}}, {{0, 500, 500}}, 100.0},
                    CpuCase{"equal totals", {{5, 10, 10}}, {{9, 10, 10}}, 0.0},
                    CpuCase{"counters went back", {{500, 1000, 1000}}, {{0, 0, 0}}, 0.0},
                    CpuCase{"idle grew more than kernel: below zero", {{0, 0, 0}}, {{900, 100, 0}}, 0.0},
                    CpuCase{"idle went back: above 100", {{900, 1000, 0}}, {{0, 1100, 100}}, 100.0},
                    CpuCase{"a quarter", {{0, 0, 0}}, {{750, 1000, 0}}, 25.0}),
    labelled<CpuCase>);

struct MemCase {
    const char* what;
    win_memory_status status;
    double total, free, used, swap_total, swap_used;
    int ok;
};

void PrintTo(const MemCase& c, std::ostream* os) { *os << c.what; }


class WinMemory : public testing::TestWithParam<MemCase> {};

TEST_P(WinMemory, WholeKibAndUsedRules) {
    const MemCase& c = GetParam();
    Fake f = normal();
    f.memory = c.status;
    auto s = sample(f);
    EXPECT_EQ(s->mem_total_kb, c.total);
    EXPECT_EQ(s->mem_free_kb, c.free);
    EXPECT_EQ(s->mem_used_kb, c.used);
    EXPECT_EQ(s->mem_cached_kb, 0);
    EXPECT_EQ(s->swap_total_kb, c.swap_total);
    EXPECT_EQ(s->swap_used_kb, c.swap_used);
    EXPECT_EQ(s->ok, c.ok);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WinMemory,
    testing::Values(
        MemCase{"remainder dropped", {1073741823, 1023, 1073741823, 1024}, 1048575, 0, 1048575, 1048575, 1048574, 1},
        MemCase{"avail above total", {4096, 8192, 0, 0}, 4, 8, 0, 0, 0, 1},
        MemCase{"page file not used", {4096, 0, 8192, 8192}, 4, 0, 4, 8, 0, 1},
        MemCase{"page file avail above total", {4096, 0, 8192, 9216}, 4, 0, 4, 8, 0, 1},
        MemCase{"no page file", {4096, 1024, 0, 0}, 4, 1, 3, 0, 0, 1},
        MemCase{"below one KiB is no total", {1023, 0, 0, 0}, 0, 0, 0, 0, 0, 0},
        MemCase{"huge", {1ull << 62, 0, 1ull << 62, 0}, 4503599627370496.0, 0, 4503599627370496.0,
                4503599627370496.0, 4503599627370496.0, 1}),
    labelled<MemCase>);

TEST(WinSampler, FailedMemoryStatusFailsTheSample) {
    Fake f = normal();
    f.memory_ok = false;
    auto s = sample(f);
    EXPECT_EQ(s->ok, 0);
    EXPECT_EQ(s->mem_total_kb + s->mem_free_kb + s->mem_used_kb + s->swap_total_kb + s->swap_used_kb, 0);
    EXPECT_TRUE(f.open_handles.empty());
}

TEST(WinSampler, FailedCpuReadingEndsTheSampleAtOnce) {
    for (size_t failing : {0u, 1u}) {
        Fake f = normal();
        f.times_failing_from = failing;
        auto s = sample(f);
        EXPECT_EQ(s->ok, 0) << failing;
        EXPECT_STREQ(s->platform, PLATFORM_NAME);
        EXPECT_STREQ(s->host, "NODE-7");
        EXPECT_EQ(s->cpu_pct, 0);
        EXPECT_EQ(s->mem_total_kb, 0) << "memory would have been readable";
        EXPECT_EQ(s->uptime_sec, 0);
        EXPECT_EQ(s->proc_count, 0);
        EXPECT_EQ(f.sleeps.size(), failing);  // no wait after a failed first reading
        for (const std::string& c : f.calls) EXPECT_TRUE(c == "name" || c == "times" || c == "sleep") << c;
    }
}

struct HostCase {
    const char* what;
    bool ok;
    std::u16string name;
    std::string host;
};

class WinHost : public ::testing::TestWithParam<HostCase> {};

// Whatever the name call gives, the sample goes on; the name arrives as UTF-8 within 127 bytes.
TEST_P(WinHost, NameBecomesUtf8AndNeverStopsTheSample) {
    Fake f = normal();
    f.name_ok = GetParam().ok;
    f.name = GetParam().name;
    auto s = sample(f);
    EXPECT_EQ(s->ok, 1);
    EXPECT_EQ(std::string(s->host), GetParam().host);
}

std::string repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++) out += text;
    return out;
}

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

TEST(WinSampler, NoProcessListLeavesAValidSample) {
    Fake f = normal();
    f.snapshot_ok = false;
    auto s = sample(f);
    EXPECT_EQ(s->ok, 1);
    EXPECT_EQ(s->proc_count, 0);

    Fake g = normal();
    g.processes.clear();  // Process32FirstW fails
    auto t = sample(g);
    EXPECT_EQ(t->ok, 1);
    EXPECT_EQ(t->proc_count, 0);
    EXPECT_TRUE(g.open_handles.empty()) << "the snapshot must be closed";
    EXPECT_EQ(g.bad_closes, 0);
}

// The pids of the `count` entries of `f` that rank first: largest `key` first, ties by pid.
template <typename Key>
std::set<uint32_t> first_ranked(const Fake& f, size_t count, Key key) {
    std::vector<std::pair<uint64_t, uint32_t>> order;  // (key, pid)
    for (const FakeProcess& p : f.processes) order.push_back({key(p), p.pid});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::set<uint32_t> pids;
    for (size_t i = 0; i < count && i < order.size(); i++) pids.insert(order[i].second);
    return pids;
}

// 5000 processes, more than the table holds: every one is opened, and the table keeps the 4096
// largest working sets wherever they come in the walk (here the largest come last, and every
// seventh process cannot be opened). With every working set alike, the lowest pids stay.
TEST(WinSampler, KeepsTheLargest4096OfTheWholeWalk) {
    for (bool by_mem : {false, true}) {
        for (bool alike : {false, true}) {
            Fake f = normal();
            f.processes.clear();
            for (uint32_t i = 0; i < 5000; i++) {
                f.processes.push_back(
                    {8 + (4999 - i) * 4, u"svchost.exe", i % 7 != 0, true, alike ? 1ull << 20 : (1ull + i) << 10});
            }
            auto s = std::unique_ptr<sys_snapshot>(new sys_snapshot);
            const win_ops ops = ops_for(&f);
            sample_windows(s.get(), &ops, by_mem);
            ASSERT_EQ(s->proc_count, MAX_PROCS);
            std::set<uint32_t> kept;
            for (int i = 0; i < s->proc_count; i++) kept.insert(static_cast<uint32_t>(s->processes[i].pid));
            const auto working_set = [](const FakeProcess& p) { return p.openable ? p.working_set : 0; };
            EXPECT_EQ(kept, first_ranked(f, MAX_PROCS, working_set)) << by_mem << alike;
            EXPECT_EQ(f.opens, 5000);
            EXPECT_TRUE(f.open_handles.empty());
            EXPECT_EQ(f.bad_closes, 0);
            if (alike) continue;
            ASSERT_EQ(rank_processes(s.get(), by_mem, 1), 1);
            EXPECT_EQ(s->processes[0].pid, 8) << "the last of the walk is the largest";
            EXPECT_EQ(s->processes[0].rss_kb, 5000);
        }
    }
}

TEST(WinSampler, HugeWorkingSetSaturatesInsteadOfWrapping) {
    Fake f = normal();
    f.processes = {{8, u"big.exe", true, true, 1ull << 45}};
    auto s = sample(f);
    EXPECT_EQ(s->processes[0].rss_kb, 2147483647);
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
    char out[64];
    memset(out, 'x', sizeof out);
    std::vector<uint16_t> units(c.units.begin(), c.units.end());
    units.push_back(0);
    const size_t n = utf16_to_utf8(units.data(), units.size(), out, sizeof out);
    EXPECT_EQ(std::string(out), c.utf8);
    EXPECT_EQ(n, c.utf8.size());
    EXPECT_LE(n, 63u);
}

const std::string FFFD = "\xEF\xBF\xBD";
const std::string ZHONG = "\xE4\xB8\xAD";  // U+4E2D

std::string times(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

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
    EXPECT_EQ(utf16_to_utf8(units, 3, out, sizeof out), 3u);
    EXPECT_STREQ(out, "abc");
    uint16_t pair_cut[2] = {'z', 0xD83D};  // the high half is the last readable unit
    EXPECT_EQ(utf16_to_utf8(pair_cut, 2, out, sizeof out), 4u);
    EXPECT_EQ(std::string(out), "z" + FFFD);
}

}  // namespace
