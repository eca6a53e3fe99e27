/*
 * Tests of the metrics JSON document: each test builds a zeroed snapshot, fills some fields and
 * process rows, ranks them where needed, and captures what `write_metrics_document` prints to
 * standard output. A snapshot's `ok` flag decides between the single failure line and the full
 * document. When it is set, the top-level figures, the ranked rows up to `shown`, and the mount
 * and network tables are written as one line ending in a newline. The tests pin rounding, escaping
 * and field order.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "api/metrics.h"
#include "capture.h"
#include "sampling/ranking.h"

namespace {

// The stamp is written unchanged as the "utc" value, as the byte-for-byte test shows.
const char* STAMP = "2024-05-06T07:08:09Z";
// With the newline this line is 99 bytes; it is the whole output whenever `ok` is 0.
const std::string FAILED =
    "{\"ok\":false,\"error\":\"sample_failed\",\"message\":\"could not read local system counters on this node\"}\n";

std::unique_ptr<sys_snapshot> blank() {
    std::unique_ptr<sys_snapshot> s(new sys_snapshot);
    // Zeroing leaves `ok`, every count and every table-read flag at 0, so a test must set `ok`
    // before any figures are written.
    memset(s.get(), 0, sizeof *s);
    strcpy(s->platform, "windows");
    return s;
}

// Rows go in at `proc_count`, which grows by one per call; `proc_total` is left alone.
void add(sys_snapshot* s, int pid, const char* name, double cpu, int rss, char state) {
    proc_row* r = &s->processes[s->proc_count++];
    r->pid = pid;
    strcpy(r->name, name);
    r->cpu = cpu;
    r->rss_kb = rss;
    r->state = state;
}

// `shown` is how many of the ranked rows are printed, and `by_mem` picks the "sort" word.
std::string document(const sys_snapshot* s, int shown, bool by_mem) {
    return captured_stdout([&] { write_metrics_document(s, STAMP, shown, by_mem); });
}

TEST(MetricsDocument, FailedSampleWritesOnlyTheFailureLine) {
    auto s = blank();
    // Neither 300 rows nor a memory total change the output while `ok` stays 0.
    for (int i = 0; i < 300; i++) add(s.get(), i, "p", 1.0, 1, 'R');
    s->mem_total_kb = 1024;
    const std::string out = document(s.get(), 25, false);
    EXPECT_EQ(out, FAILED);
    EXPECT_EQ(out.size(), 99u);
}

TEST(MetricsDocument, WindowsLikeSampleByteForByte) {
    auto s = blank();
    s->ok = 1;
    strcpy(s->host, "NODE-7");
    // Printed with one decimal, so 12.345 becomes 12.3; memory pct is 8388608/16777216 = 50.0.
    s->cpu_pct = 12.345;
    s->mem_total_kb = 16777216;
    s->mem_free_kb = 8388608;
    s->mem_used_kb = 8388608;
    s->uptime_sec = 2.5;  // rounds to even
    add(s.get(), 4, "System", 0.0, 0, 'R');
    add(s.get(), 100, "caf\xC3\xA9.exe", 0.0, 2048, 'R');
    const int shown = rank_processes(s.get(), false, 25);
    // Both rows have 0.0 CPU, so the order shown, pid 100 before pid 4, comes from the ranking.
    EXPECT_EQ(document(s.get(), shown, false),
              "{\"ok\":true,\"action\":\"metrics\",\"plugin\":\"plugin_ravlen\",\"version\":\"" PLUGIN_VERSION "\","
              "\"platform\":\"windows\",\"host\":\"NODE-7\",\"cpu_model\":\"\",\"utc\":\"2024-05-06T07:08:09Z\","
              "\"cpu_pct\":12.3,\"ncores\":0,\"cores\":[],"
              "\"mem\":{\"total_kb\":16777216,\"used_kb\":8388608,\"free_kb\":8388608,\"cached_kb\":0,\"pct\":50.0},"
              "\"swap\":{\"total_kb\":0,\"used_kb\":0,\"pct\":0.0},"
              "\"uptime_sec\":2,\"load\":{\"available\":false,\"load1\":0.00,\"load5\":0.00,\"load15\":0.00},"
              "\"proc_count\":2,\"top\":2,\"sort\":\"cpu\",\"processes\":["
              "{\"pid\":100,\"name\":\"caf\xC3\xA9.exe\",\"cpu\":0.0,\"rss_kb\":2048,\"state\":\"R\"},"
              "{\"pid\":4,\"name\":\"System\",\"cpu\":0.0,\"rss_kb\":0,\"state\":\"R\"}]}\n");
}

TEST(MetricsDocument, LinuxFiguresCoresLoadsAndShownRows) {
    auto s = blank();
    s->ok = 1;
    strcpy(s->platform, "linux");
    strcpy(s->cpu_model, "Model \"X\"");
    s->ncores = 2;
    // Core pct is rounded to one decimal: 99.95 prints as 100.0 and 0.04 as 0.0; the core field
    // keeps its own number, 3.
    s->cores[0] = {0, 99.95};
    s->cores[1] = {3, 0.04};
    s->mem_total_kb = 1000;
    s->mem_used_kb = 2000;  // above the total: 100.0
    s->swap_total_kb = 400;
    s->swap_used_kb = 100;
    s->load_available = 1;
    // Loads print with two decimals: 0.125 gives 0.12, 12.345 gives 12.35.
    s->load1 = 0.125;
    s->load5 = 1.5;
    s->load15 = 12.345;
    // Odd i get state 'S'; even i get state 0, which prints as "?". rss_kb of 1000 - i puts pid 1
    // first by memory.
    for (int i = 0; i < 120; i++) add(s.get(), i + 1, "w", i % 7, 1000 - i, i % 2 ? 'S' : 0);
    const int shown = rank_processes(s.get(), true, 5);
    const std::string out = document(s.get(), shown, true);
    EXPECT_NE(out.find("\"cpu_model\":\"Model \\\"X\\\"\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"cpu_pct\":0.0,\"ncores\":2,\"cores\":[{\"core\":0,\"pct\":100.0},{\"core\":3,\"pct\":0.0}]"),
              std::string::npos);
    EXPECT_NE(out.find("\"cached_kb\":0,\"pct\":100.0}"), std::string::npos);
    EXPECT_NE(out.find("\"swap\":{\"total_kb\":400,\"used_kb\":100,\"pct\":25.0}"), std::string::npos);
    EXPECT_NE(out.find("\"load\":{\"available\":true,\"load1\":0.12,\"load5\":1.50,\"load15\":12.35}"),
              std::string::npos) << out;
    EXPECT_NE(out.find("\"proc_count\":120,\"top\":5,\"sort\":\"mem\",\"processes\":[{\"pid\":1,\"name\":\"w\","
                       "\"cpu\":0.0,\"rss_kb\":1000,\"state\":\"?\"},{\"pid\":2,"),
              std::string::npos) << out;
    // The single newline is the last byte, so the document is one line.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    EXPECT_EQ(out.substr(out.size() - 3), "]}\n");
}

TEST(MetricsDocument, NoProcessesAndAbsentSwap) {
    auto s = blank();
    s->ok = 1;
    s->mem_total_kb = 10;
    const int shown = rank_processes(s.get(), false, 25);
    const std::string out = document(s.get(), shown, false);
    EXPECT_NE(out.find("\"proc_count\":0,\"top\":0,\"sort\":\"cpu\",\"processes\":[]}\n"), std::string::npos);
    EXPECT_NE(out.find("\"mem\":{\"total_kb\":10,\"used_kb\":0,\"free_kb\":0,\"cached_kb\":0,\"pct\":0.0}"),
              std::string::npos);
}

TEST(MetricsDocument, StateBytesThatWouldBreakTheStringShowAsQuestionMark) {
    auto s = blank();
    s->ok = 1;
    s->mem_total_kb = 10;
    // Quote, backslash, line feed and a non-ASCII byte each print as "?", while a plain letter is
    // kept.
    const char states[] = {'"', '\\', '\n', static_cast<char>(0xE9), 'D'};
    for (char st : states) add(s.get(), 1, "p", 0, 0, st);
    const std::string out = document(s.get(), s->proc_count, false);
    size_t n = 0;
    for (size_t at = out.find("\"state\":\"?\""); at != std::string::npos; at = out.find("\"state\":\"?\"", at + 1)) n++;
    EXPECT_EQ(n, 4u) << out;
    EXPECT_NE(out.find("\"state\":\"D\""), std::string::npos);
}

// The count is every process of the node, while the rows stay within the table.
TEST(MetricsDocument, ProcessCountBeyondTheTable) {
    auto s = blank();
    s->ok = 1;
    s->mem_total_kb = 10;
    for (int i = 0; i < MAX_PROCS; i++) add(s.get(), i + 1, "p", 0, 1, 'S');
    // "proc_count" is taken from `proc_total`, not from the row count, while "top" is the 25 rows
    // ranked.
    s->proc_total = 10041;
    const std::string out = document(s.get(), rank_processes(s.get(), false, 25), false);
    EXPECT_NE(out.find("\"proc_count\":10041,\"top\":25,"), std::string::npos) << out.substr(0, 600);
}

// Mounts, disks and interfaces go after the processes, each only when its table was read; a mount
// without figures says so instead of showing zeros.
TEST(MetricsDocument, CountersAfterTheProcessesOnlyWhereRead) {
    auto s = blank();
    s->ok = 1;
    s->mem_total_kb = 10;
    const std::string none = document(s.get(), 0, false);
    // With no table-read flags set, the document ends right after the process array.
    EXPECT_EQ(none.substr(none.size() - 16), "\"processes\":[]}\n") << "nothing read, nothing written";

    s->counters_stamped = true;
    s->counters_ms = 12345678;
    s->mounts_read = true;
    s->nmounts = 2;
    // The third field picks figures or "error":true; the /mnt row's figures of 7 are not written.
    s->mounts[0] = fs_space{"/", "ext4", true, 1000, 400, 500};
    s->mounts[1] = fs_space{"/mnt/\"nfs\"", "nfs4", false, 7, 7, 7};
    s->nets_read = true;
    s->nnets = 1;
    // The largest 64-bit value is printed in full, with no rounding through a double.
    s->nets[0] = io_bytes{"eth0", 18446744073709551615ull, 2};
    const std::string out = document(s.get(), 0, false);
    // "uptime_ms" comes from `counters_ms` and precedes mounts and nets; the mount point's quotes
    // are escaped.
    EXPECT_EQ(out.substr(out.find("\"processes\":[]")),
              "\"processes\":[],\"uptime_ms\":12345678,\"mounts\":[{\"mountpoint\":\"/\",\"fstype\":\"ext4\","
              "\"size_bytes\":1000,\"used_bytes\":400,\"avail_bytes\":500},{\"mountpoint\":\"/mnt/\\\"nfs\\\"\","
              "\"fstype\":\"nfs4\",\"error\":true}],\"nets\":[{\"name\":\"eth0\",\"rx_bytes\":18446744073709551615,"
              "\"tx_bytes\":2}]}\n");
}

}  // namespace
