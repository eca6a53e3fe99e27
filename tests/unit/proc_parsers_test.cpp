// Each kernel file's parser, fed the file's text as a string.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>

#include "case_name.h"
#include "sampling/linux/proc_parsers.h"

namespace {

// A parser found by its file's path in the table of files read, as a parser of its own file
// needs no declaration elsewhere.
proc_parser parser_of(const char* path) {
    // Walks the table from proc_sources, which reports its length through `count`; the first entry
    // whose path matches exactly gives the parser.
    int count = 0;
    const proc_source* sources = proc_sources(&count);
    for (int i = 0; i < count; i++) {
        if (strcmp(sources[i].path, path) == 0) return sources[i].parse;
    }
    // A missing path fails the calling test, and the parser returned in its place sets nothing and
    // answers 0, so that case's own checks fail as well.
    ADD_FAILURE() << "no parser for " << path;
    return [](const char*, long, bool, node_reading*) -> uint32_t { return 0; };
}

// One table row: a label that names the test, the parser, the text fed to it, whether the text is
// marked as cut short, and the checks on the reading that results.
struct ParseCase {
    const char* what;
    proc_parser parse;
    std::string text;
    // Passed as the parser's third argument; the "stat cut mid line" case sets it for text whose
    // last line has no newline.
    bool cut;
    std::function<void(const node_reading&)> check;
};

// Lets gtest print a case by its label.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class ProcParser : public testing::TestWithParam<ParseCase> {};

TEST_P(ProcParser, SetsItsFieldsAndTheirFlagsOnly) {
    const ParseCase& c = GetParam();
    std::unique_ptr<node_reading> r(new node_reading);
    // Zeroing first means any field or flag a parser leaves alone stays 0, which the checks rely
    // on to show that only the parser's own fields were set.
    memset(r.get(), 0, sizeof *r);
    // The length goes in explicitly, so the parser is not given a terminated string to rely on.
    c.parse(c.text.data(), static_cast<long>(c.text.size()), c.cut, r.get());
    c.check(*r);
}

const uint64_t KIB = 1024;
// The flag for the field at index `figure`, e.g. bit(3) is 8.
uint32_t bit(int figure) { return 1u << figure; }

INSTANTIATE_TEST_SUITE_P(
    Table, ProcParser,
    testing::Values(
        ParseCase{"stat per cpu and mode by name", parse_stat,
                  "cpu  10 1 20 300 4 5 6 7 8 9\ncpu0 10 1 20 300 4 5 6 7 8 9\ncpu3 1 2 3 4\nbtime 1700000000\n", false,
                  [](const node_reading& r) {
                      EXPECT_EQ(r.read, READ_CPU_TOTAL | READ_BOOT_TIME);
                      EXPECT_EQ(r.cpu_total.cpu, CPU_WHOLE_MACHINE);
                      EXPECT_EQ(r.cpu_total.count[CPU_SYSTEM], 20u);
                      EXPECT_EQ(r.cpu_total.count[CPU_STEAL], 7u);
                      EXPECT_EQ(r.cpu_total.count[CPU_GUEST_NICE], 9u);
                      // Only cpu0 and cpu3 are per-core lines here, so two cores are read.
                      ASSERT_EQ(r.ncpus, 2);
                      EXPECT_EQ(r.cpus[1].cpu, 3) << "the core's own number, not its place";
                      // The cpu3 line carries four figures, so only the first four modes get their
                      // flags.
                      EXPECT_EQ(r.cpus[1].read, bit(CPU_USER) | bit(CPU_NICE) | bit(CPU_SYSTEM) | bit(CPU_IDLE));
                      EXPECT_EQ(r.cpus[1].count[CPU_IDLE], 4u);
                      EXPECT_EQ(r.boot_time, 1700000000u);
                  }},
        ParseCase{"stat negative counter left unread", parse_stat, "cpu  1 -2 3 4 5\n", false,
                  [](const node_reading& r) {
                      // The -2 in the nice place leaves that flag unset while the counters after
                      // it are still read.
                      EXPECT_EQ(r.cpu_total.read, bit(CPU_USER) | bit(CPU_SYSTEM) | bit(CPU_IDLE) | bit(CPU_IOWAIT));
                      EXPECT_EQ(r.cpu_total.count[CPU_NICE], 0u);
                  }},
        ParseCase{"stat lines that are no cpu lines", parse_stat,
                  "cpu 1 2 3\ncpux 1 2 3 4\ncpu0x 1 2 3 4\ncpu-1 1 2 3 4\ncpu  5 6 7 8\ncpu  9 9 9 9\nbtime 0\n", false,
                  [](const node_reading& r) {
                      // Of the two double-spaced total lines only the first counts, and none of
                      // cpux, cpu0x or cpu-1 adds a core.
                      EXPECT_EQ(r.read, READ_CPU_TOTAL) << "btime 0 tells nothing";
                      EXPECT_EQ(r.cpu_total.count[CPU_USER], 5u) << "the first whole total line";
                      EXPECT_EQ(r.ncpus, 0);
                  }},
        ParseCase{"stat cut mid line", parse_stat, "cpu  1 2 3 4\ncpu0 1 2 3 4\ncpu1 1 2 3", true,
                  [](const node_reading& r) {
                      // With `cut` set, the trailing "cpu1 1 2 3" is the partial line, leaving
                      // cpu0 as the only core.
                      EXPECT_EQ(r.ncpus, 1) << "the cut line is passed over";
                  }},
        ParseCase{"meminfo in bytes", parse_meminfo,
                  "MemTotal:       16384000 kB\nMemFree: 1 kB\nMemAvailableX: 7 kB\nSReclaimable:  500 kB\n"
                  "SwapTotal: -5 kB\nCached: 18014398509481984 kB\nMemTotal: 1 kB\n",
                  false,
                  [](const node_reading& r) {
                      // MemAvailableX matches no key, so it sets no flag.
                      EXPECT_EQ(r.memory_read, bit(MEM_TOTAL) | bit(MEM_FREE) | bit(MEM_RECLAIMABLE) | bit(SWAP_TOTAL) |
                                                   bit(MEM_CACHED));
                      // 16384000 kB times 1024 is 16777216000 bytes; the later "MemTotal: 1 kB"
                      // does not replace it.
                      EXPECT_EQ(r.memory_bytes[MEM_TOTAL], 16384000 * KIB) << "the first line of a key";
                      EXPECT_EQ(r.memory_bytes[SWAP_TOTAL], 0u) << "negative is 0";
                      // 18014398509481984 kB is 2^54, and times 1024 it would be 2^64, one past
                      // what a uint64_t holds.
                      EXPECT_EQ(r.memory_bytes[MEM_CACHED], UINT64_MAX) << "saturates";
                  }},
        ParseCase{"loadavg", parse_loadavg, "0.52 1.25 10.00 2/300 4000\n", false,
                  [](const node_reading& r) {
                      EXPECT_EQ(r.read, READ_LOAD);
                      // Index 1 is the second figure, 1.25.
                      EXPECT_DOUBLE_EQ(r.load[1], 1.25);
                  }},
        ParseCase{"loadavg with two figures", parse_loadavg, "0.52 1.25\n", false,
                  [](const node_reading& r) { EXPECT_EQ(r.read, 0u); }},
        ParseCase{"uptime to the millisecond", parse_uptime, "12345.67 99.00\n", false,
                  [](const node_reading& r) {
                      EXPECT_EQ(r.read, READ_UPTIME);
                      // 12345.67 seconds times 1000 is 12345670 ms; the second figure on the line
                      // is not checked.
                      EXPECT_EQ(r.uptime_ms, 12345670u);
                  }},
        ParseCase{"cpuinfo model name wins over an earlier Processor", parse_cpuinfo,
                  "Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nmodel name\t: Cortex-A53\n", false,
                  [](const node_reading& r) { EXPECT_STREQ(r.cpu_model, "Cortex-A53"); }},
        ParseCase{"cpuinfo Processor alone", parse_cpuinfo, "processor\t: 0\nProcessor\t: ARMv7 rev 4\n", false,
                  [](const node_reading& r) { EXPECT_STREQ(r.cpu_model, "ARMv7 rev 4"); }},
        ParseCase{"hostname trimmed", parser_of("sys/kernel/hostname"), "  web-1 \r\nrest\n", false,
                  [](const node_reading& r) { EXPECT_STREQ(r.host, "web-1"); }}),
    [](const testing::TestParamInfo<ParseCase>& i) { return case_name(i.index, i.param.what); });

// The exposition reads every file of the table once; the document needs the uptime besides.
TEST(ProcSources, EachFileOnceWithItsParser) {
    int count = 0;
    const proc_source* sources = proc_sources(&count);
    for (int i = 0; i < count; i++) {
        // Each entry needs a parser and a capacity above 1 but no more than PROC_TEXT_CAPACITY;
        // the path is printed on failure.
        EXPECT_TRUE(sources[i].parse && sources[i].capacity > 1 && sources[i].capacity <= PROC_TEXT_CAPACITY) << sources[i].path;
        // Comparing each path with every earlier one fails the test on any duplicate.
        for (int j = 0; j < i; j++) EXPECT_STRNE(sources[i].path, sources[j].path);
    }
}

}  // namespace
