// The Prometheus text exposition writer: label escaping, sample values, and which families a
// record of counters turns into.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <string>

#include "api/exposition.h"
#include "api/exposition_family.h"
#include "capture.h"
#include "case_name.h"
#include "cgi/exposition_text.h"
#include "sampling/ranking.h"

namespace {

struct LabelCase {
    const char* what;
    std::string input;
    std::string written;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }

class LabelValue : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelValue, EscapesWhatTheFormatRequiresAndStaysValidUtf8) {
    EXPECT_EQ(captured_stdout([&] { label_value_str(GetParam().input.c_str()); }), GetParam().written);
}

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

INSTANTIATE_TEST_SUITE_P(
    Table, LabelValue,
    testing::Values(LabelCase{"empty", "", "\"\""},
                    LabelCase{"plain", "nginx: worker", "\"nginx: worker\""},
                    LabelCase{"double quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
                    LabelCase{"backslash", "C:\\bin\\", "\"C:\\\\bin\\\\\""},
                    LabelCase{"line feed", "a\nb", "\"a\\nb\""},
                    LabelCase{"escape then quote", "\\\"", "\"\\\\\\\"\""},
                    LabelCase{"tab and CR stay raw", "a\tb\rc", "\"a\tb\rc\""},
                    LabelCase{"utf8 kept", "caf\xC3\xA9 \xE4\xB8\xAD", "\"caf\xC3\xA9 \xE4\xB8\xAD\""},
                    LabelCase{"lone FF", "a\xFFz", "\"a" + R + "z\""},
                    LabelCase{"latin1 byte", "caf\xE9", "\"caf" + R + "\""},
                    LabelCase{"truncated 3 byte", "\xE4\xB8", "\"" + R + "\""},
                    LabelCase{"encoded surrogate", "\xED\xA0\x80", "\"" + R + R + R + "\""},
                    LabelCase{"overlong quote is no quote", "\xC0\xA2", "\"" + R + R + "\""}),
    [](const testing::TestParamInfo<LabelCase>& i) { return case_name(i.index, i.param.what); });

struct ValueCase {
    const char* what;
    double value;
    const char* written;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class SampleValue : public testing::TestWithParam<ValueCase> {};

TEST_P(SampleValue, ShortestTextTheParserReadsBack) {
    EXPECT_EQ(captured_stdout([&] { sample_value(GetParam().value); }), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleValue,
    testing::Values(ValueCase{"zero", 0, "0"}, ValueCase{"ticks as seconds", 21720 / 100.0, "217.2"},
                    ValueCase{"bytes", 17179869184.0, "17179869184"}, ValueCase{"boot time", 1700000000, "1700000000"},
                    ValueCase{"hundredth", 0.01, "0.01"}, ValueCase{"beyond 15 digits", 1e16, "1e+16"},
                    ValueCase{"not a number", NAN, "NaN"}, ValueCase{"infinite", INFINITY, "+Inf"},
                    ValueCase{"minus infinite", -INFINITY, "-Inf"}),
    [](const testing::TestParamInfo<ValueCase>& i) { return case_name(i.index, i.param.what); });

std::unique_ptr<node_reading> blank(const char* platform) {
    std::unique_ptr<node_reading> c(new node_reading);
    memset(c.get(), 0, sizeof *c);
    strcpy(c->platform, platform);
    c->cpu_units_per_sec = 100;
    return c;
}

// Every figure a Linux node reports, two CPUs with an older kernel's four modes on the second.
std::unique_ptr<node_reading> linux_like() {
    auto c = blank("linux");
    strcpy(c->host, "web-1");
    strcpy(c->cpu_model, "Model \"X\" \\ 2");
    c->ncpus = 2;
    c->cpus[0] = {0, 0xFFu, {100, 200, 300, 400, 500, 600, 700, 800, 0, 0, 0}};
    c->cpus[1] = {1, 0x0Fu, {1050, 0, 25, 40000, 0, 0, 0, 0, 0, 0, 0}};
    c->memory_read = (1u << MEM_TOTAL) | (1u << MEM_AVAILABLE) | (1u << MEM_CACHED) | (1u << SWAP_TOTAL) |
                     (1u << SWAP_FREE);
    c->memory_bytes[MEM_TOTAL] = 16777216000;
    c->memory_bytes[MEM_AVAILABLE] = 4194304000;
    c->memory_bytes[MEM_CACHED] = 3584000000;
    c->read = READ_BOOT_TIME | READ_LOAD | READ_PROC_STATES;
    c->boot_time = 1700000000;
    c->load[0] = 0.52;
    c->load[1] = 1.25;
    c->load[2] = 10;
    c->procs_in_state['S'] = 120;
    c->procs_in_state['R'] = 2;
    c->procs_in_state['I'] = 40;
    return c;
}

std::string exposition(const node_reading* c, int shown = 0) {
    return captured_stdout([&] { write_exposition(c, shown); });
}

TEST(Exposition, LinuxLikeRecordByteForByte) {
    auto c = linux_like();
    EXPECT_EQ(exposition(c.get()),
              "# HELP ravlen_info Identity of the node: plugin version, platform, host name and CPU model.\n"
              "# TYPE ravlen_info gauge\n"
              "ravlen_info{version=\"" PLUGIN_VERSION
              "\",platform=\"linux\",host=\"web-1\",cpu_model=\"Model \\\"X\\\" \\\\ 2\"} 1\n"
              "# HELP ravlen_cpu_seconds_total Seconds the CPUs spent in each mode since boot; a row without cpu "
              "covers the whole machine.\n"
              "# TYPE ravlen_cpu_seconds_total counter\n"
              "ravlen_cpu_seconds_total{cpu=\"0\",mode=\"user\"} 1\n"
              "ravlen_cpu_seconds_total{cpu=\"0\",mode=\"nice\"} 2\n"
              "ravlen_cpu_seconds_total{cpu=\"0\",mode=\"system\"} 3\n"
              "ravlen_cpu_seconds_total{cpu=\"0\",mode=\"idle\"} 4\n"
              "ravlen_cpu_seconds_total{cpu=\"0\",mode=\"iowait\"} 5\n"
              "ravlen_cpu_seconds_total{cpu=\"0\",mode=\"irq\"} 6\n"
              "ravlen_cpu_seconds_total{cpu=\"0\",mode=\"softirq\"} 7\n"
              "ravlen_cpu_seconds_total{cpu=\"0\",mode=\"steal\"} 8\n"
              "ravlen_cpu_seconds_total{cpu=\"1\",mode=\"user\"} 10.5\n"
              "ravlen_cpu_seconds_total{cpu=\"1\",mode=\"nice\"} 0\n"
              "ravlen_cpu_seconds_total{cpu=\"1\",mode=\"system\"} 0.25\n"
              "ravlen_cpu_seconds_total{cpu=\"1\",mode=\"idle\"} 400\n"
              "# HELP ravlen_memory_total_bytes Physical memory, total.\n"
              "# TYPE ravlen_memory_total_bytes gauge\n"
              "ravlen_memory_total_bytes 16777216000\n"
              "# HELP ravlen_memory_available_bytes Physical memory available to new work without swapping.\n"
              "# TYPE ravlen_memory_available_bytes gauge\n"
              "ravlen_memory_available_bytes 4194304000\n"
              "# HELP ravlen_memory_cached_bytes Memory used as cache: page cache and reclaimable kernel slabs.\n"
              "# TYPE ravlen_memory_cached_bytes gauge\n"
              "ravlen_memory_cached_bytes 3584000000\n"
              "# HELP ravlen_swap_total_bytes Swap space (the page file on Windows), total.\n"
              "# TYPE ravlen_swap_total_bytes gauge\n"
              "ravlen_swap_total_bytes 0\n"
              "# HELP ravlen_swap_free_bytes Swap space (the page file on Windows), free.\n"
              "# TYPE ravlen_swap_free_bytes gauge\n"
              "ravlen_swap_free_bytes 0\n"
              "# HELP ravlen_boot_time_seconds When the machine started, in seconds since 1970 UTC.\n"
              "# TYPE ravlen_boot_time_seconds gauge\n"
              "ravlen_boot_time_seconds 1700000000\n"
              "# HELP ravlen_load1 Load average over 1 minute.\n"
              "# TYPE ravlen_load1 gauge\n"
              "ravlen_load1 0.52\n"
              "# HELP ravlen_load5 Load average over 5 minutes.\n"
              "# TYPE ravlen_load5 gauge\n"
              "ravlen_load5 1.25\n"
              "# HELP ravlen_load15 Load average over 15 minutes.\n"
              "# TYPE ravlen_load15 gauge\n"
              "ravlen_load15 10\n"
              "# HELP ravlen_processes Processes on the node, by scheduling state where the platform reports one.\n"
              "# TYPE ravlen_processes gauge\n"
              "ravlen_processes{state=\"I\"} 40\n"
              "ravlen_processes{state=\"R\"} 2\n"
              "ravlen_processes{state=\"S\"} 120\n");
}

TEST(Exposition, WindowsLikeRecordLeavesOutWhatItDoesNotMeasure) {
    auto c = blank("windows");
    // Windows' kernel time includes its idle time: 7 s kernel with 5 s idle is 2 s kernel mode.
    c->cpu_total = {CPU_WHOLE_MACHINE, (1u << CPU_IDLE) | (1u << CPU_KERNEL) | (1u << CPU_USER),
                    {700, 0, 0, 500, 0, 0, 0, 0, 0, 0, 700}};
    c->read = READ_CPU_TOTAL | READ_PROC_STATES;
    c->memory_read = 1u << MEM_TOTAL;
    c->memory_bytes[MEM_TOTAL] = 1024;
    c->procs_in_state[0] = 9;
    const std::string out = exposition(c.get());
    EXPECT_NE(out.find("ravlen_info{version=\"" PLUGIN_VERSION "\",platform=\"windows\"} 1\n"), std::string::npos)
        << "unknown host and model are no labels";
    EXPECT_NE(out.find("ravlen_cpu_seconds_total{mode=\"user\"} 7\n"
                       "ravlen_cpu_seconds_total{mode=\"idle\"} 5\n"
                       "ravlen_cpu_seconds_total{mode=\"kernel\"} 2\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("# TYPE ravlen_processes gauge\nravlen_processes 9\n"), std::string::npos) << out;
    for (const char* absent : {"cpu=", "ravlen_memory_available", "ravlen_memory_cached", "ravlen_swap", "ravlen_load",
                               "ravlen_boot_time", "state=", "ravlen_process_"}) {
        EXPECT_EQ(out.find(absent), std::string::npos) << absent;
    }
}

// Clearing one figure's flag takes its whole family out (HELP and TYPE too) and nothing else.
struct AbsentCase {
    const char* what;
    uint32_t node_reading::*flags;
    uint32_t bit;
    const char* family;
};

void PrintTo(const AbsentCase& c, std::ostream* os) { *os << c.what; }

class AbsentFigure : public testing::TestWithParam<AbsentCase> {};

TEST_P(AbsentFigure, LeavesOutItsFamilyWhole) {
    auto c = linux_like();
    const std::string full = exposition(c.get());
    (c.get()->*GetParam().flags) &= ~GetParam().bit;
    const std::string out = exposition(c.get());
    const std::string family = GetParam().family;
    EXPECT_NE(full.find("# TYPE " + family + " "), std::string::npos);
    EXPECT_EQ(out.find(family + " "), std::string::npos) << out;
    EXPECT_EQ(out.find(family + "{"), std::string::npos) << out;
    EXPECT_EQ(out.find("# HELP " + family + " "), std::string::npos);
    EXPECT_LT(out.size(), full.size());
    EXPECT_NE(out.find("# TYPE ravlen_cpu_seconds_total counter"), std::string::npos) << "other families stay";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbsentFigure,
    testing::Values(
        AbsentCase{"mem total", &node_reading::memory_read, 1u << MEM_TOTAL, "ravlen_memory_total_bytes"},
        AbsentCase{"mem available", &node_reading::memory_read, 1u << MEM_AVAILABLE, "ravlen_memory_available_bytes"},
        AbsentCase{"cached", &node_reading::memory_read, 1u << MEM_CACHED, "ravlen_memory_cached_bytes"},
        AbsentCase{"swap total", &node_reading::memory_read, 1u << SWAP_TOTAL, "ravlen_swap_total_bytes"},
        AbsentCase{"swap free", &node_reading::memory_read, 1u << SWAP_FREE, "ravlen_swap_free_bytes"},
        AbsentCase{"boot time", &node_reading::read, READ_BOOT_TIME, "ravlen_boot_time_seconds"},
        AbsentCase{"load1", &node_reading::read, READ_LOAD, "ravlen_load1"},
        AbsentCase{"load15", &node_reading::read, READ_LOAD, "ravlen_load15"},
        AbsentCase{"process count", &node_reading::read, READ_PROC_STATES, "ravlen_processes"}),
    [](const testing::TestParamInfo<AbsentCase>& i) { return case_name(i.index, i.param.what); });

TEST(Exposition, NoCpuRowsNoCpuFamily) {
    auto c = linux_like();
    c->ncpus = 0;
    EXPECT_EQ(exposition(c.get()).find("ravlen_cpu_seconds_total"), std::string::npos);
}

void add_row(node_reading* c, int pid, const char* name, uint8_t read, double cpu, double resident) {
    proc_row* r = &c->processes[c->proc_rows++];
    memset(r, 0, sizeof *r);
    r->pid = pid;
    r->read = read;
    strcpy(r->name, name);
    r->cpu = cpu;
    r->rss_kb = static_cast<int32_t>(resident / 1024);
    r->resident_bytes = resident;
}

TEST(Exposition, ProcessSeriesEscapedAndOnlyWhereMeasured) {
    auto c = linux_like();
    add_row(c.get(), 7, "we\"ird\\na\nme\xFF", PROC_READ_CPU | PROC_READ_RESIDENT, 12.5, 4096);
    add_row(c.get(), 8, "no-cpu", PROC_READ_RESIDENT, 0, 8192);
    add_row(c.get(), 9, "not shown", PROC_READ_CPU | PROC_READ_RESIDENT, 1, 1);
    const std::string out = exposition(c.get(), 2);
    const std::string label = "{pid=\"7\",name=\"we\\\"ird\\\\na\\nme" + R + "\"}";
    EXPECT_NE(out.find("# TYPE ravlen_process_cpu_seconds_total counter\n"
                       "ravlen_process_cpu_seconds_total" + label + " 12.5\n"
                       "# HELP ravlen_process_resident_memory_bytes"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("# TYPE ravlen_process_resident_memory_bytes gauge\n"
                       "ravlen_process_resident_memory_bytes" + label + " 4096\n"
                       "ravlen_process_resident_memory_bytes{pid=\"8\",name=\"no-cpu\"} 8192\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("no-cpu\"} 0"), std::string::npos) << "a figure not read is never written as 0";
    EXPECT_EQ(out.find("not shown"), std::string::npos);

    auto d = linux_like();
    add_row(d.get(), 4, "System", 0, 0, 0);
    const std::string none = exposition(d.get(), 1);
    EXPECT_EQ(none.find("ravlen_process_"), std::string::npos) << "no row measured: no family";
}

// The rows of a reading go through the sample's ranking: cumulative seconds in place of the share.
TEST(RankReadingRows, LargestFirstByEitherKeyAndCutToTop) {
    auto c = blank("linux");
    add_row(c.get(), 1, "a", PROC_READ_CPU | PROC_READ_RESIDENT, 5, 100 << 10);
    add_row(c.get(), 2, "b", PROC_READ_CPU | PROC_READ_RESIDENT, 50, 10 << 10);
    add_row(c.get(), 3, "c", PROC_READ_CPU | PROC_READ_RESIDENT, 5, 300 << 10);
    add_row(c.get(), 4, "d", PROC_READ_CPU | PROC_READ_RESIDENT, 0, 1000 << 10);
    ASSERT_EQ(rank_rows(c->processes, c->proc_rows, false, 3), 3);
    EXPECT_EQ(c->processes[0].pid, 2);
    EXPECT_EQ(c->processes[1].pid, 3) << "equal seconds: larger resident first";
    EXPECT_EQ(c->processes[2].pid, 1);
    ASSERT_EQ(rank_rows(c->processes, c->proc_rows, true, 25), 4);
    EXPECT_EQ(c->processes[0].pid, 4);
    EXPECT_EQ(c->processes[3].pid, 2);
    EXPECT_EQ(rank_rows(c->processes, c->proc_rows, true, 0), 0);
}

// The table's rows keep the format's conventions: a counter's name ends in _total, a unit stands
// in the name, and every row has a help text and a writer.
TEST(ExpositionFamilies, NamesCarryTypeAndUnit) {
    int count = 0;
    const exposition_family* families = exposition_families(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; i++) {
        const exposition_family& f = families[i];
        const std::string name = f.name;
        const bool counter = std::string(f.type) == "counter";
        EXPECT_TRUE(counter || std::string(f.type) == "gauge") << name;
        EXPECT_EQ(counter, name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0) << name;
        if (f.unit[0]) {
            EXPECT_NE(name.find(std::string("_") + f.unit), std::string::npos) << name;
        }
        EXPECT_TRUE(f.help[0] && f.series) << name;
        for (int j = 0; j < i; j++) EXPECT_NE(name, families[j].name) << "twice";
    }
}

}  // namespace
