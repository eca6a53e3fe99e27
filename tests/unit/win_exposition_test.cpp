// The Windows families of the exposition from a reading's Windows figures: names, labels and
// values as the Linux build writes them where the meaning is the same, and nothing of a source
// that did not answer.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "api/exposition.h"
#include "capture.h"
#include "case_name.h"

namespace {

std::unique_ptr<node_reading> windows_reading() {
    std::unique_ptr<node_reading> r(new node_reading);
    memset(r.get(), 0, sizeof *r);
    strcpy(r->platform, "windows");
    r->cpu_units_per_sec = 1e7;
    windows_figures& w = r->win;
    w.tried = (1u << WIN_SOURCES) - 1;
    w.answered = w.tried & ~(1u << WIN_SOURCE_PROCESSES);
    w.ncpus = 2;
    w.cpus[0] = {52500000, 10000000, 2500000};  // 5.25 s idle, 1 s user, 0.25 s system
    w.cpus[1] = {0, 1, 2};
    w.mem_total_bytes = 17179869184;
    w.mem_available_bytes = 6442450944;
    w.commit_limit_bytes = 25769803776;
    w.commit_bytes = 4294967296;
    w.nvolumes = 2;
    w.volumes[0] = {"C:\\", "C:", "NTFS", false, false, 1000, 400, 300};
    w.volumes[1] = {"E:\\", "E:", "", true, true, 0, 0, 0};
    w.ninterfaces = 1;
    strcpy(w.interfaces[0].device, "Ethernet \"2\"");
    for (int c = 0; c < WIN_NET_COUNTERS; c++) w.interfaces[0].count[c] = 10 + c;
    w.now = 1700000000.25;
    w.boot_time = 1699990000;
    return r;
}

std::string exposition(const node_reading* r) { return captured_stdout([&] { write_exposition(r, 0); }); }

TEST(WindowsExposition, WholeOutputOfEverySource) {
    auto r = windows_reading();
    EXPECT_EQ(exposition(r.get()),
              "# HELP ravlen_build_info The plugin's version and the platform it was built for.\n"
              "# TYPE ravlen_build_info gauge\n"
              "ravlen_build_info{version=\"" PLUGIN_VERSION "\",platform=\"windows\"} 1\n"
              "# HELP node_cpu_seconds_total CPU time in each mode since boot, in seconds, per CPU.\n"
              "# TYPE node_cpu_seconds_total counter\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"idle\"} 5.25\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"system\"} 0.25\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"user\"} 1\n"
              "node_cpu_seconds_total{cpu=\"1\",mode=\"idle\"} 0\n"
              "node_cpu_seconds_total{cpu=\"1\",mode=\"system\"} 2e-07\n"
              "node_cpu_seconds_total{cpu=\"1\",mode=\"user\"} 1e-07\n"
              "# HELP node_memory_MemTotal_bytes The node's memory figure MemTotal_bytes.\n"
              "# TYPE node_memory_MemTotal_bytes gauge\n"
              "node_memory_MemTotal_bytes 17179869184\n"
              "# HELP node_memory_MemAvailable_bytes The node's memory figure MemAvailable_bytes.\n"
              "# TYPE node_memory_MemAvailable_bytes gauge\n"
              "node_memory_MemAvailable_bytes 6442450944\n"
              "# HELP ravlen_windows_commit_limit_bytes Memory that can be committed: physical memory and page files together.\n"
              "# TYPE ravlen_windows_commit_limit_bytes gauge\n"
              "ravlen_windows_commit_limit_bytes 25769803776\n"
              "# HELP ravlen_windows_commit_bytes Memory committed now, in physical memory or page files.\n"
              "# TYPE ravlen_windows_commit_bytes gauge\n"
              "ravlen_windows_commit_bytes 4294967296\n"
              "# HELP node_boot_time_seconds When the node started, in seconds since 1970-01-01 UTC.\n"
              "# TYPE node_boot_time_seconds gauge\n"
              "node_boot_time_seconds 1699990000\n"
              "# HELP node_filesystem_size_bytes Size of the file system, in bytes.\n"
              "# TYPE node_filesystem_size_bytes gauge\n"
              "node_filesystem_size_bytes{device=\"C:\",fstype=\"NTFS\",mountpoint=\"C:\\\\\"} 1000\n"
              "# HELP node_filesystem_free_bytes Free space of the file system, in bytes, with the part kept for root.\n"
              "# TYPE node_filesystem_free_bytes gauge\n"
              "node_filesystem_free_bytes{device=\"C:\",fstype=\"NTFS\",mountpoint=\"C:\\\\\"} 400\n"
              "# HELP node_filesystem_avail_bytes Space of the file system that an unprivileged user can use, in bytes.\n"
              "# TYPE node_filesystem_avail_bytes gauge\n"
              "node_filesystem_avail_bytes{device=\"C:\",fstype=\"NTFS\",mountpoint=\"C:\\\\\"} 300\n"
              "# HELP node_filesystem_readonly 1 when the file system is mounted read-only.\n"
              "# TYPE node_filesystem_readonly gauge\n"
              "node_filesystem_readonly{device=\"C:\",fstype=\"NTFS\",mountpoint=\"C:\\\\\"} 0\n"
              "node_filesystem_readonly{device=\"E:\",fstype=\"\",mountpoint=\"E:\\\\\"} 1\n"
              "# HELP node_filesystem_device_error 1 when the file system's figures could not be read in this scrape.\n"
              "# TYPE node_filesystem_device_error gauge\n"
              "node_filesystem_device_error{device=\"C:\",fstype=\"NTFS\",mountpoint=\"C:\\\\\"} 0\n"
              "node_filesystem_device_error{device=\"E:\",fstype=\"\",mountpoint=\"E:\\\\\"} 1\n"
              "# HELP node_network_receive_bytes_total Bytes the interface received.\n"
              "# TYPE node_network_receive_bytes_total counter\n"
              "node_network_receive_bytes_total{device=\"Ethernet \\\"2\\\"\"} 10\n"
              "# HELP node_network_receive_packets_total Packets the interface received.\n"
              "# TYPE node_network_receive_packets_total counter\n"
              "node_network_receive_packets_total{device=\"Ethernet \\\"2\\\"\"} 11\n"
              "# HELP node_network_receive_errs_total Receive errors of the interface.\n"
              "# TYPE node_network_receive_errs_total counter\n"
              "node_network_receive_errs_total{device=\"Ethernet \\\"2\\\"\"} 12\n"
              "# HELP node_network_receive_drop_total Received packets the interface dropped.\n"
              "# TYPE node_network_receive_drop_total counter\n"
              "node_network_receive_drop_total{device=\"Ethernet \\\"2\\\"\"} 13\n"
              "# HELP node_network_transmit_bytes_total Bytes the interface sent.\n"
              "# TYPE node_network_transmit_bytes_total counter\n"
              "node_network_transmit_bytes_total{device=\"Ethernet \\\"2\\\"\"} 14\n"
              "# HELP node_network_transmit_packets_total Packets the interface sent.\n"
              "# TYPE node_network_transmit_packets_total counter\n"
              "node_network_transmit_packets_total{device=\"Ethernet \\\"2\\\"\"} 15\n"
              "# HELP node_network_transmit_errs_total Transmit errors of the interface.\n"
              "# TYPE node_network_transmit_errs_total counter\n"
              "node_network_transmit_errs_total{device=\"Ethernet \\\"2\\\"\"} 16\n"
              "# HELP node_network_transmit_drop_total Outgoing packets the interface dropped.\n"
              "# TYPE node_network_transmit_drop_total counter\n"
              "node_network_transmit_drop_total{device=\"Ethernet \\\"2\\\"\"} 17\n"
              "# HELP node_time_seconds The node's clock, in seconds since 1970-01-01 UTC.\n"
              "# TYPE node_time_seconds gauge\n"
              "node_time_seconds 1700000000.25\n"
              "# HELP node_scrape_collector_success 1 when the source was read in this scrape, 0 when it failed.\n"
              "# TYPE node_scrape_collector_success gauge\n"
              "node_scrape_collector_success{collector=\"cpu\"} 1\n"
              "node_scrape_collector_success{collector=\"meminfo\"} 1\n"
              "node_scrape_collector_success{collector=\"filesystem\"} 1\n"
              "node_scrape_collector_success{collector=\"netdev\"} 1\n"
              "node_scrape_collector_success{collector=\"time\"} 1\n"
              "node_scrape_collector_success{collector=\"processes\"} 0\n");
}

// A source that did not answer takes its families out, HELP and TYPE included, and reports 0.
struct SourceCase {
    const char* what;
    win_source source;
    const char* families[5];
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

class WindowsSourceAbsent : public testing::TestWithParam<SourceCase> {};

TEST_P(WindowsSourceAbsent, TakesOutItsFamiliesAndReportsZero) {
    auto r = windows_reading();
    r->win.answered &= ~(1u << GetParam().source);
    const std::string out = exposition(r.get());
    for (const char* family : GetParam().families) {
        if (!family) continue;
        EXPECT_EQ(out.find(std::string(family) + " "), std::string::npos) << family;
        EXPECT_EQ(out.find(std::string(family) + "{"), std::string::npos) << family;
    }
    const char* names[] = {"cpu", "meminfo", "filesystem", "netdev", "time", "processes"};
    EXPECT_NE(out.find(std::string("node_scrape_collector_success{collector=\"") + names[GetParam().source] + "\"} 0\n"),
              std::string::npos);
    auto whole = windows_reading();
    const std::string all = exposition(whole.get());
    EXPECT_LT(out.size(), all.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsSourceAbsent,
    testing::Values(
        SourceCase{"cpu", WIN_SOURCE_CPU, {"node_cpu_seconds_total"}},
        SourceCase{"memory", WIN_SOURCE_MEMORY,
                   {"node_memory_MemTotal_bytes", "node_memory_MemAvailable_bytes", "ravlen_windows_commit_limit_bytes",
                    "ravlen_windows_commit_bytes"}},
        SourceCase{"filesystem", WIN_SOURCE_FILESYSTEM,
                   {"node_filesystem_size_bytes", "node_filesystem_free_bytes", "node_filesystem_avail_bytes",
                    "node_filesystem_readonly", "node_filesystem_device_error"}},
        SourceCase{"network", WIN_SOURCE_NETWORK,
                   {"node_network_receive_bytes_total", "node_network_transmit_bytes_total",
                    "node_network_receive_drop_total"}},
        SourceCase{"time", WIN_SOURCE_TIME, {"node_boot_time_seconds", "node_time_seconds"}}),
    [](const testing::TestParamInfo<SourceCase>& i) { return case_name(i.index, i.param.what); });

// On another platform the Windows figures are all zero: none of their families, no collector.
TEST(WindowsExposition, NothingWithoutWindowsFigures) {
    auto r = windows_reading();
    memset(&r->win, 0, sizeof r->win);
    const std::string out = exposition(r.get());
    for (const char* absent : {"node_", "ravlen_windows_"}) EXPECT_EQ(out.find(absent), std::string::npos) << out;
}

}  // namespace
