// The Windows families of the exposition from a reading of Windows: names, labels and values as
// the Linux build writes them where the meaning is the same, and nothing of a source that did not
// answer.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "api/exposition.h"
#include "capture.h"
#include "case_name.h"

namespace {

// These are the five sources the reading marks answered. The processes source is marked failed
// separately, so the whole output ends with five collector lines at 1 and one at 0.
const collector WINDOWS_SOURCES[] = {COLLECT_CPU, COLLECT_MEMINFO, COLLECT_FILESYSTEM, COLLECT_NETDEV, COLLECT_TIME};

// What the reading holds of a source that did not answer: its figures unread, the source failed.
void fail_source(node_reading* r, collector c) {
    // Marks the source failed and zeroes the count or read mask its families are written from. The
    // default branch covers COLLECT_TIME, and any other source, by clearing both time bits of
    // `read`, which the time case expects to remove node_time_seconds and node_boot_time_seconds
    // together.
    r->collectors[c].state = COLLECTOR_FAILED;
    switch (c) {
        case COLLECT_CPU: r->ncpus = 0; break;
        case COLLECT_MEMINFO: r->memory_read = 0; break;
        case COLLECT_FILESYSTEM: r->mounts.count = 0; break;
        case COLLECT_NETDEV: r->nnets = 0; break;
        default: r->read &= ~static_cast<uint32_t>(READ_TIME | READ_BOOT_TIME); break;
    }
}

// Builds one reading in which every Windows source answered with known figures. Each test builds
// its own copy and changes it, and the whole expected text of WholeOutputOfEverySource follows
// from these values.
std::unique_ptr<node_reading> windows_reading() {
    std::unique_ptr<node_reading> r(new node_reading);
    // Zeroing first leaves every field not set below at zero: bit masks empty, counts zero,
    // strings empty, and other collectors at their zero state.
    memset(r.get(), 0, sizeof *r);
    strcpy(r->platform, "windows");
    // CPU counts are divided by this to give seconds: 52500000 / 1e7 is the 5.25 on cpu 0's idle
    // line, and cpu 1's counts 1 and 2 come out as 1e-07 and 2e-07.
    r->cpu_units_per_sec = 1e7;
    for (collector c : WINDOWS_SOURCES) r->collectors[c].state = COLLECTOR_OK;
    // A failed source with no figures shows up in the output only as its collector line at 0.
    r->collectors[COLLECT_PROCESSES].state = COLLECTOR_FAILED;
    r->ncpus = 2;
    const uint64_t times[2][3] = {{52500000, 10000000, 2500000}, {0, 1, 2}};  // idle, user, system: 5.25 s, 1 s, 0.25 s
    for (int i = 0; i < 2; i++) {
        r->cpus[i].cpu = i;
        // Only the idle, user and system bits are set, so each CPU gets exactly those three mode
        // lines, which the output lists as idle, system, user.
        r->cpus[i].read = (1u << CPU_IDLE) | (1u << CPU_USER) | (1u << CPU_SYSTEM);
        r->cpus[i].count[CPU_IDLE] = times[i][0];
        r->cpus[i].count[CPU_USER] = times[i][1];
        r->cpus[i].count[CPU_SYSTEM] = times[i][2];
    }
    // All four bits are set. The first two give node_memory_ families and the commit pair gives
    // the ravlen_windows_commit families.
    r->memory_read = (1u << MEM_TOTAL) | (1u << MEM_AVAILABLE) | (1u << MEM_COMMIT_LIMIT) | (1u << MEM_COMMITTED);
    r->memory_bytes[MEM_TOTAL] = 17179869184;
    r->memory_bytes[MEM_AVAILABLE] = 6442450944;
    r->memory_bytes[MEM_COMMIT_LIMIT] = 25769803776;
    r->memory_bytes[MEM_COMMITTED] = 4294967296;
    // Drive C: answered with figures. Drive E: is left unanswered with no fstype, so it appears
    // only in the readonly and device_error families, with an empty fstype label, and not in size,
    // free or avail.
    r->mounts.count = 2;
    // The root's single backslash comes out escaped as two backslashes in the mountpoint label.
    strcpy(r->mounts.rows[0].mountpoint, "C:\\");
    strcpy(r->mounts.rows[0].device, "C:");
    strcpy(r->mounts.rows[0].fstype, "NTFS");
    r->mounts.rows[0].answered = true;
    r->mounts.rows[0].size_bytes = 1000;
    r->mounts.rows[0].free_bytes = 400;
    r->mounts.rows[0].avail_bytes = 300;
    strcpy(r->mounts.rows[1].mountpoint, "E:\\");
    strcpy(r->mounts.rows[1].device, "E:");
    r->mounts.rows[1].readonly = true;
    r->mounts.rows[1].device_error = true;
    r->nnets = 1;
    // The quotes in the name check label escaping: each one comes out preceded by a backslash.
    strcpy(r->nets[0].name, "Ethernet \"2\"");
    const net_counter counters[] = {NET_RECEIVE_BYTES,  NET_RECEIVE_PACKETS,  NET_RECEIVE_ERRS,  NET_RECEIVE_DROP,
                                    NET_TRANSMIT_BYTES, NET_TRANSMIT_PACKETS, NET_TRANSMIT_ERRS, NET_TRANSMIT_DROP};
    // Counter i gets 10 + i, so the eight network families read 10 to 17 in the order of
    // `counters`, receive bytes first and transmit drop last, which is also the order they are
    // written out.
    for (int i = 0; i < 8; i++) {
        r->nets[0].count[counters[i]] = 10 + i;
        r->nets[0].read |= 1u << counters[i];
    }
    // Both time bits are set. The boot time is written after the memory families, and the clock
    // just before the collector lines.
    r->read = READ_TIME | READ_BOOT_TIME;
    // The .25 fraction checks that the clock keeps its fractional seconds in the output.
    r->time_seconds = 1700000000.25;
    r->boot_time = 1699990000;
    return r;
}

// Runs write_exposition on the reading and returns what it printed to stdout, so the tests compare
// text.
std::string exposition(const node_reading* r) { return captured_stdout([&] { write_exposition(r, 0); }); }

TEST(WindowsExposition, WholeOutputOfEverySource) {
    auto r = windows_reading();
    // The exact whole output: families come in a fixed order (build info, CPU, memory, boot time,
    // filesystems, network, clock, collector lines), each with HELP and TYPE lines, and label
    // names in alphabetical order.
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
    // The label used for the case's test name and by PrintTo.
    const char* what;
    collector source;
    // Up to five families that must vanish. Unused slots stay null through aggregate
    // initialization and the test skips them.
    const char* families[5];
};

// Lets gtest print a case by its label rather than as raw bytes.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

class WindowsSourceAbsent : public testing::TestWithParam<SourceCase> {};

TEST_P(WindowsSourceAbsent, TakesOutItsFamiliesAndReportsZero) {
    auto r = windows_reading();
    // Failing one source on top of the whole reading isolates that source's effect.
    fail_source(r.get(), GetParam().source);
    const std::string out = exposition(r.get());
    for (const char* family : GetParam().families) {
        if (!family) continue;
        // A family name followed by a space matches its HELP and TYPE lines and an unlabelled
        // sample; followed by a brace, it matches a labelled sample. Both must be absent.
        EXPECT_EQ(out.find(std::string(family) + " "), std::string::npos) << family;
        EXPECT_EQ(out.find(std::string(family) + "{"), std::string::npos) << family;
    }
    // The failed source keeps its collector line, with value 0, under the name that collector_name
    // gives it.
    EXPECT_NE(out.find(std::string("node_scrape_collector_success{collector=\"") + collector_name(GetParam().source) + "\"} 0\n"),
              std::string::npos);
    auto whole = windows_reading();
    const std::string all = exposition(whole.get());
    // Something must have been removed: the output is shorter than that of an untouched reading.
    EXPECT_LT(out.size(), all.size());
}

// One case per Windows source. The network case checks three of its eight families, and the time
// case checks both families that fail_source's default branch clears.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsSourceAbsent,
    testing::Values(
        SourceCase{"cpu", COLLECT_CPU, {"node_cpu_seconds_total"}},
        SourceCase{"memory", COLLECT_MEMINFO,
                   {"node_memory_MemTotal_bytes", "node_memory_MemAvailable_bytes", "ravlen_windows_commit_limit_bytes",
                    "ravlen_windows_commit_bytes"}},
        SourceCase{"filesystem", COLLECT_FILESYSTEM,
                   {"node_filesystem_size_bytes", "node_filesystem_free_bytes", "node_filesystem_avail_bytes",
                    "node_filesystem_readonly", "node_filesystem_device_error"}},
        SourceCase{"network", COLLECT_NETDEV,
                   {"node_network_receive_bytes_total", "node_network_transmit_bytes_total",
                    "node_network_receive_drop_total"}},
        SourceCase{"time", COLLECT_TIME, {"node_boot_time_seconds", "node_time_seconds"}}),
    [](const testing::TestParamInfo<SourceCase>& i) { return case_name(i.index, i.param.what); });

// The system's names as Linux writes them, so that a host menu built on them lists Windows nodes.
TEST(WindowsExposition, SystemNamesUnderTheLinuxFamilies) {
    auto r = windows_reading();
    // The fields are given as sysname, nodename, release, version, machine, domainname, but the
    // expected line lists them by label name, alphabetically.
    r->uname = uname_info{true, "Windows", "NODE-7", "10.0.20348", "21H2", "x86_64", "(none)"};
    r->os.read = true;
    strcpy(r->os.value[OS_ID], "windows");
    strcpy(r->os.value[OS_PRETTY_NAME], "Windows Server 2022 Datacenter");
    r->collectors[COLLECT_UNAME].state = COLLECTOR_OK;
    // The OS source is marked failed while its figures are marked read. The test expects both the
    // node_os_info line and the os collector line at 0, so the info line follows os.read and the
    // collector line follows the state.
    r->collectors[COLLECT_OS].state = COLLECTOR_FAILED;
    const std::string out = exposition(r.get());
    EXPECT_NE(out.find("node_uname_info{domainname=\"(none)\",machine=\"x86_64\",nodename=\"NODE-7\","
                       "release=\"10.0.20348\",sysname=\"Windows\",version=\"21H2\"} 1\n"),
              std::string::npos)
        << out;
    // Every label is written even when empty, so only id and pretty_name carry values.
    EXPECT_NE(out.find("node_os_info{build_id=\"\",id=\"windows\",id_like=\"\",image_id=\"\",image_version=\"\","
                       "name=\"\",pretty_name=\"Windows Server 2022 Datacenter\",variant=\"\",variant_id=\"\","
                       "version=\"\",version_codename=\"\",version_id=\"\"} 1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("node_scrape_collector_success{collector=\"uname\"} 1\n"), std::string::npos);
    EXPECT_NE(out.find("node_scrape_collector_success{collector=\"os\"} 0\n"), std::string::npos);
}

// A reading with nothing read: none of the node's families, no collector.
TEST(WindowsExposition, NothingWithoutWindowsFigures) {
    auto r = windows_reading();
    clear_reading(r.get());
    // The platform is set again after clear_reading, so build info still names windows, and its
    // family starts with neither prefix checked below.
    strcpy(r->platform, "windows");
    const std::string out = exposition(r.get());
    // Neither prefix may appear anywhere, which also rules out every node_scrape_collector_success
    // line.
    for (const char* absent : {"node_", "ravlen_windows_"}) EXPECT_EQ(out.find(absent), std::string::npos) << out;
}

}  // namespace
