// The Prometheus text exposition writer: label escaping, sample values, and which families a
// record of counters turns into.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "api/exposition.h"
#include "api/exposition_family.h"
#include "capture.h"
#include "case_name.h"
#include "cgi/exposition_text.h"
#include "sampling/ranking.h"

namespace {

// One label value in and its expected quoted output; std::string holds the inputs with embedded
// control and high bytes.
struct LabelCase {
    const char* what;
    std::string input;
    std::string written;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }

class LabelValue : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelValue, EscapesWhatTheFormatRequiresAndStaysValidUtf8) {
    // label_value_str prints to stdout, so the test captures what it writes, quotes included.
    EXPECT_EQ(captured_stdout([&] { label_value_str(GetParam().input.c_str()); }), GetParam().written);
}

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Only double quote, backslash and line feed are escaped; tab and CR pass through raw. Each unit
// of invalid UTF-8 becomes R: a lone FF or a Latin-1 é gives one R, and a 3-byte lead cut after
// two bytes gives a single R. The encoded surrogate ED A0 80 gives three, since A0 may not follow
// ED. The overlong C0 A2 gives two, so it never becomes a quote that would close the value.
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

// A double in and the exact text sample_value must print.
struct ValueCase {
    const char* what;
    double value;
    const char* written;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.what; }

class SampleValue : public testing::TestWithParam<ValueCase> {};

TEST_P(SampleValue, ShortestTextTheParserReadsBack) {
    // sample_value prints to stdout, so its output is captured for comparison.
    EXPECT_EQ(captured_stdout([&] { sample_value(GetParam().value); }), GetParam().written);
}

// Non-finite values take the format's NaN, +Inf and -Inf, and -0 keeps its sign. Up to 15
// significant digits are written whole, so 999999999999999 stays, while 1e15 with 16 digits and
// 1e16 switch to exponent form, as %.15g does. 21720 / 100.0 shows a tick count divided by a rate
// of 100.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleValue,
    testing::Values(ValueCase{"zero", 0, "0"}, ValueCase{"ticks as seconds", 21720 / 100.0, "217.2"},
                    ValueCase{"bytes", 17179869184.0, "17179869184"}, ValueCase{"boot time", 1700000000, "1700000000"},
                    ValueCase{"hundredth", 0.01, "0.01"}, ValueCase{"beyond 15 digits", 1e16, "1e+16"},
                    ValueCase{"not a number", NAN, "NaN"}, ValueCase{"infinite", INFINITY, "+Inf"},
                    ValueCase{"minus infinite", -INFINITY, "-Inf"}, ValueCase{"minus zero", -0.0, "-0"},
                    ValueCase{"negative whole", -125000, "-125000"},
                    ValueCase{"fifteen digits", 999999999999999.0, "999999999999999"},
                    ValueCase{"sixteen digits", 1e15, "1e+15"}, ValueCase{"half", 0.5, "0.5"}),
    [](const testing::TestParamInfo<ValueCase>& i) { return case_name(i.index, i.param.what); });

// Whole numbers are written without printf, but byte for byte as "%.15g" writes them: powers of
// two and ten and their neighbours, both signs, up to and past 15 digits.
TEST(SampleValueWhole, AsPrintfWritesThem) {
    std::vector<double> values;
    // Each decade up to 1e16 with its neighbours and its double; base / 3 adds values with a
    // fraction, which must match printf too.
    for (double base = 1; base < 1e17; base *= 10) {
        for (double v : {base, base - 1, base + 1, base * 2, base / 3}) values.push_back(v);
    }
    // Powers of two up to 2^59, each exact as a double; the 1ull keeps the shift in 64 bits.
    for (int bit = 0; bit < 60; bit++) values.push_back(static_cast<double>(1ull << bit));
    values.push_back(4294967295.0);
    // 18446744073709551615.0 rounds to 2^64 as a double, a 20-digit value that prints in exponent
    // form.
    values.push_back(18446744073709551615.0);
    // Loops over a copy, since pushing the negatives into values while iterating it would
    // invalidate the loop's iterators.
    for (double v : std::vector<double>(values)) values.push_back(-v);
    for (double v : values) {
        char want[64];
        // printf's %.15g is the reference the writer must match byte for byte.
        snprintf(want, sizeof want, "%.15g", v);
        EXPECT_EQ(captured_stdout([&] { sample_value(v); }), want) << v;
    }
}

// A zeroed reading for one platform at 100 CPU units per second, so a CPU count of 1050 is written
// as 10.5 seconds.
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
    // The second field is a bitmask of modes read: 0xFF gives CPU 0 its eight modes, and 0x0F
    // gives CPU 1 only user, nice, system and idle. Modes not flagged are not written at all.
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
    // Counts are indexed by the state letter; the writer lists them in letter order, I, R, S.
    c->procs_in_state['S'] = 120;
    c->procs_in_state['R'] = 2;
    c->procs_in_state['I'] = 40;
    // Only the three flagged counters appear; the slots left at zero and unflagged are not
    // written.
    c->stat = {STAT_CONTEXT_SWITCHES | STAT_FORKS | STAT_PROCS_RUNNING, 3587239, 0, 33163, 3, 0};
    c->meminfo.count = 3;
    // Each row carries a name, whether it is in kB, and the value. Active(anon) at 123 kB becomes
    // node_memory_Active_anon_bytes 125952, which is 123 × 1024 with the parentheses turned into
    // underscores. HugePages_Total is a count and keeps its name without _bytes.
    c->meminfo.rows[0] = {"MemTotal", true, 16384000};
    c->meminfo.rows[1] = {"Active(anon)", true, 123};
    c->meminfo.rows[2] = {"HugePages_Total", false, 4};
    c->disks.count = 1;
    // Sector counts 8 and 16 become 4096 and 8192 bytes at 512 each. The millisecond figures 1500,
    // 2500, 3000 and 4000 become 1.5, 2.5, 3 and 4 seconds.
    c->disks.rows[0] = {"nvme0n1", 259, 0, DISK_BASIC_COLUMNS, {10, 1, 8, 1500, 20, 2, 16, 2500, 1, 3000, 4000}};
    c->mounts.count = 2;
    // The mountpoint's space must survive as a plain character in the label.
    c->mounts.rows[0] = {"/dev/sda1", "ext4", "/srv/my data", false, false, false, true, false, 4096000, 2048000, 1024000, 100, 50};
    // This row did not answer: only its read-only flag and device error are written, not its zero
    // sizes.
    c->mounts.rows[1] = {"nas:/x", "nfs4", "/backup", true, false, false, false, true, 0, 0, 0, 0, 0};
    c->nnets = 1;
    // Only receive bytes and transmit errors are flagged, so only those two network families
    // appear.
    c->nets[0] = {"eth0", (1u << NET_RECEIVE_BYTES) | (1u << NET_TRANSMIT_ERRS), {1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}};
    // 2500000 is written as 2.5 seconds of I/O waiting; the unflagged figure is not written.
    c->pressure.of[PRESSURE_IO] = {true, false, 2500000, 0};
    c->vmstat.count = 1;
    c->vmstat.fields[0] = {"pgmajfault", 1479};
    // The maximum, 2^63-1, has more than 15 digits and prints as 9.22337203685478e+18.
    c->file_handles = {true, 3424, 9223372036854775807ull};
    c->conntrack = {true, false, 117, 0};
    c->read |= READ_TIME;
    c->time_seconds = 1700000123.5;
    // uname's fields are written as labels in alphabetical order of their names, not in the
    // struct's order.
    c->uname = {true, "Linux", "web-1", "6.1.0", "#1 SMP", "x86_64", "(none)"};
    c->os.read = true;
    // Only two os-release keys are set; node_os_info still lists every key, with the unset ones
    // empty.
    strcpy(c->os.value[OS_ID], "debian");
    strcpy(c->os.value[OS_PRETTY_NAME], "Debian \"12\"");
    // Durations are in nanoseconds: 1500000 becomes 0.0015 s and 2000 becomes 2e-06 s. The absent
    // pressure source gets neither a duration nor a success line, while the failed diskstats gets
    // success 0.
    c->collectors[COLLECT_CPU] = {COLLECTOR_OK, 1500000};
    c->collectors[COLLECT_PRESSURE] = {COLLECTOR_ABSENT, 1000};
    c->collectors[COLLECT_DISKSTATS] = {COLLECTOR_FAILED, 2000};
    return c;
}

// Renders a reading and returns stdout as text; shown is how many process rows may be written, so
// 0 writes none.
std::string exposition(const node_reading* c, int shown = 0) {
    return captured_stdout([&] { write_exposition(c, shown); });
}

// Every family of a Linux reading: the node's under the node exporter's names, units and labels
// (a page count without _bytes, a mount's labels escaped, a failed mount with its read-only flag and
// device error only, the pressure and conntrack figures the kernel gave and no others), the
// processes' counts, and each source that ran with its duration and success; an absent source
// is not reported.
TEST(Exposition, LinuxLikeRecordByteForByte) {
    auto c = linux_like();
    // Families come in a fixed order: build info, CPU, memory, load, boot time, the stat counters,
    // filesystem, disk, network, pressure, vmstat, filefd, conntrack, time, uname, os, processes,
    // then the scrape's own families.
    EXPECT_EQ(exposition(c.get()),
              "# HELP ravlen_build_info The plugin's version and the platform it was built for.\n"
              "# TYPE ravlen_build_info gauge\n"
              "ravlen_build_info{version=\"" PLUGIN_VERSION "\",platform=\"linux\"} 1\n"
              "# HELP node_cpu_seconds_total CPU time in each mode since boot, in seconds, per CPU.\n"
              "# TYPE node_cpu_seconds_total counter\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"user\"} 1\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"nice\"} 2\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"system\"} 3\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"idle\"} 4\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"iowait\"} 5\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"irq\"} 6\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"softirq\"} 7\n"
              "node_cpu_seconds_total{cpu=\"0\",mode=\"steal\"} 8\n"
              "node_cpu_seconds_total{cpu=\"1\",mode=\"user\"} 10.5\n"
              "node_cpu_seconds_total{cpu=\"1\",mode=\"nice\"} 0\n"
              "node_cpu_seconds_total{cpu=\"1\",mode=\"system\"} 0.25\n"
              "node_cpu_seconds_total{cpu=\"1\",mode=\"idle\"} 400\n"
              "# HELP node_memory_MemTotal_bytes The node's memory figure MemTotal_bytes.\n"
              "# TYPE node_memory_MemTotal_bytes gauge\n"
              "node_memory_MemTotal_bytes 16777216000\n"
              "# HELP node_memory_Active_anon_bytes The node's memory figure Active_anon_bytes.\n"
              "# TYPE node_memory_Active_anon_bytes gauge\n"
              "node_memory_Active_anon_bytes 125952\n"
              "# HELP node_memory_HugePages_Total The node's memory figure HugePages_Total.\n"
              "# TYPE node_memory_HugePages_Total gauge\n"
              "node_memory_HugePages_Total 4\n"
              "# HELP node_load1 Run-queue load averaged over one minute.\n"
              "# TYPE node_load1 gauge\n"
              "node_load1 0.52\n"
              "# HELP node_load5 Run-queue load averaged over five minutes.\n"
              "# TYPE node_load5 gauge\n"
              "node_load5 1.25\n"
              "# HELP node_load15 Run-queue load averaged over fifteen minutes.\n"
              "# TYPE node_load15 gauge\n"
              "node_load15 10\n"
              "# HELP node_boot_time_seconds When the node started, in seconds since 1970-01-01 UTC.\n"
              "# TYPE node_boot_time_seconds gauge\n"
              "node_boot_time_seconds 1700000000\n"
              "# HELP node_context_switches_total Context switches since boot.\n"
              "# TYPE node_context_switches_total counter\n"
              "node_context_switches_total 3587239\n"
              "# HELP node_forks_total Processes and threads created since boot.\n"
              "# TYPE node_forks_total counter\n"
              "node_forks_total 33163\n"
              "# HELP node_procs_running Tasks that are runnable now.\n"
              "# TYPE node_procs_running gauge\n"
              "node_procs_running 3\n"
              "# HELP node_filesystem_size_bytes Size of the file system, in bytes.\n"
              "# TYPE node_filesystem_size_bytes gauge\n"
              "node_filesystem_size_bytes{device=\"/dev/sda1\",fstype=\"ext4\",mountpoint=\"/srv/my data\"} 4096000\n"
              "# HELP node_filesystem_free_bytes Free space of the file system, in bytes, with the part kept for root.\n"
              "# TYPE node_filesystem_free_bytes gauge\n"
              "node_filesystem_free_bytes{device=\"/dev/sda1\",fstype=\"ext4\",mountpoint=\"/srv/my data\"} 2048000\n"
              "# HELP node_filesystem_avail_bytes Space of the file system that an unprivileged user can use, in bytes.\n"
              "# TYPE node_filesystem_avail_bytes gauge\n"
              "node_filesystem_avail_bytes{device=\"/dev/sda1\",fstype=\"ext4\",mountpoint=\"/srv/my data\"} 1024000\n"
              "# HELP node_filesystem_files Inodes of the file system.\n"
              "# TYPE node_filesystem_files gauge\n"
              "node_filesystem_files{device=\"/dev/sda1\",fstype=\"ext4\",mountpoint=\"/srv/my data\"} 100\n"
              "# HELP node_filesystem_files_free Free inodes of the file system.\n"
              "# TYPE node_filesystem_files_free gauge\n"
              "node_filesystem_files_free{device=\"/dev/sda1\",fstype=\"ext4\",mountpoint=\"/srv/my data\"} 50\n"
              "# HELP node_filesystem_readonly 1 when the file system is mounted read-only.\n"
              "# TYPE node_filesystem_readonly gauge\n"
              "node_filesystem_readonly{device=\"/dev/sda1\",fstype=\"ext4\",mountpoint=\"/srv/my data\"} 0\n"
              "node_filesystem_readonly{device=\"nas:/x\",fstype=\"nfs4\",mountpoint=\"/backup\"} 1\n"
              "# HELP node_filesystem_device_error 1 when the file system's figures could not be read in this scrape.\n"
              "# TYPE node_filesystem_device_error gauge\n"
              "node_filesystem_device_error{device=\"/dev/sda1\",fstype=\"ext4\",mountpoint=\"/srv/my data\"} 0\n"
              "node_filesystem_device_error{device=\"nas:/x\",fstype=\"nfs4\",mountpoint=\"/backup\"} 1\n"
              "# HELP node_disk_reads_completed_total Reads the device completed since boot.\n"
              "# TYPE node_disk_reads_completed_total counter\n"
              "node_disk_reads_completed_total{device=\"nvme0n1\"} 10\n"
              "# HELP node_disk_reads_merged_total Reads merged with a neighbouring read since boot.\n"
              "# TYPE node_disk_reads_merged_total counter\n"
              "node_disk_reads_merged_total{device=\"nvme0n1\"} 1\n"
              "# HELP node_disk_read_bytes_total Bytes read from the device since boot.\n"
              "# TYPE node_disk_read_bytes_total counter\n"
              "node_disk_read_bytes_total{device=\"nvme0n1\"} 4096\n"
              "# HELP node_disk_read_time_seconds_total Seconds spent on reads since boot.\n"
              "# TYPE node_disk_read_time_seconds_total counter\n"
              "node_disk_read_time_seconds_total{device=\"nvme0n1\"} 1.5\n"
              "# HELP node_disk_writes_completed_total Writes the device completed since boot.\n"
              "# TYPE node_disk_writes_completed_total counter\n"
              "node_disk_writes_completed_total{device=\"nvme0n1\"} 20\n"
              "# HELP node_disk_writes_merged_total Writes merged with a neighbouring write since boot.\n"
              "# TYPE node_disk_writes_merged_total counter\n"
              "node_disk_writes_merged_total{device=\"nvme0n1\"} 2\n"
              "# HELP node_disk_written_bytes_total Bytes written to the device since boot.\n"
              "# TYPE node_disk_written_bytes_total counter\n"
              "node_disk_written_bytes_total{device=\"nvme0n1\"} 8192\n"
              "# HELP node_disk_write_time_seconds_total Seconds spent on writes since boot.\n"
              "# TYPE node_disk_write_time_seconds_total counter\n"
              "node_disk_write_time_seconds_total{device=\"nvme0n1\"} 2.5\n"
              "# HELP node_disk_io_now I/O requests in progress on the device now.\n"
              "# TYPE node_disk_io_now gauge\n"
              "node_disk_io_now{device=\"nvme0n1\"} 1\n"
              "# HELP node_disk_io_time_seconds_total Seconds in which the device had I/O in progress, since boot.\n"
              "# TYPE node_disk_io_time_seconds_total counter\n"
              "node_disk_io_time_seconds_total{device=\"nvme0n1\"} 3\n"
              "# HELP node_disk_io_time_weighted_seconds_total Seconds of I/O since boot, each weighted by the requests in progress.\n"
              "# TYPE node_disk_io_time_weighted_seconds_total counter\n"
              "node_disk_io_time_weighted_seconds_total{device=\"nvme0n1\"} 4\n"
              "# HELP node_network_receive_bytes_total Bytes the interface received.\n"
              "# TYPE node_network_receive_bytes_total counter\n"
              "node_network_receive_bytes_total{device=\"eth0\"} 1000\n"
              "# HELP node_network_transmit_errs_total Transmit errors of the interface.\n"
              "# TYPE node_network_transmit_errs_total counter\n"
              "node_network_transmit_errs_total{device=\"eth0\"} 7\n"
              "# HELP node_pressure_io_waiting_seconds_total Seconds in which at least one task waited for I/O.\n"
              "# TYPE node_pressure_io_waiting_seconds_total counter\n"
              "node_pressure_io_waiting_seconds_total 2.5\n"
              "# HELP node_vmstat_pgmajfault The kernel's virtual memory counter pgmajfault.\n"
              "# TYPE node_vmstat_pgmajfault untyped\n"
              "node_vmstat_pgmajfault 1479\n"
              "# HELP node_filefd_allocated File handles the kernel has allocated now.\n"
              "# TYPE node_filefd_allocated gauge\n"
              "node_filefd_allocated 3424\n"
              "# HELP node_filefd_maximum The most file handles the kernel will allocate.\n"
              "# TYPE node_filefd_maximum gauge\n"
              "node_filefd_maximum 9.22337203685478e+18\n"
              "# HELP node_nf_conntrack_entries Connection-tracking entries in use now.\n"
              "# TYPE node_nf_conntrack_entries gauge\n"
              "node_nf_conntrack_entries 117\n"
              "# HELP node_time_seconds The node's clock, in seconds since 1970-01-01 UTC.\n"
              "# TYPE node_time_seconds gauge\n"
              "node_time_seconds 1700000123.5\n"
              "# HELP node_uname_info The kernel's names of the node from uname(2), as labels; the value is 1.\n"
              "# TYPE node_uname_info gauge\n"
              "node_uname_info{domainname=\"(none)\",machine=\"x86_64\",nodename=\"web-1\",release=\"6.1.0\",sysname=\"Linux\",version=\"#1 SMP\"} 1\n"
              "# HELP node_os_info The operating system's release from os-release, as labels; the value is 1.\n"
              "# TYPE node_os_info gauge\n"
              "node_os_info{build_id=\"\",id=\"debian\",id_like=\"\",image_id=\"\",image_version=\"\",name=\"\",pretty_name=\"Debian \\\"12\\\"\",variant=\"\",variant_id=\"\",version=\"\",version_codename=\"\",version_id=\"\"} 1\n"
              "# HELP ravlen_processes Processes on the node, by scheduling state where the platform reports one.\n"
              "# TYPE ravlen_processes gauge\n"
              "ravlen_processes{state=\"I\"} 40\n"
              "ravlen_processes{state=\"R\"} 2\n"
              "ravlen_processes{state=\"S\"} 120\n"
              "# HELP node_scrape_collector_duration_seconds Seconds spent reading each source in this scrape.\n"
              "# TYPE node_scrape_collector_duration_seconds gauge\n"
              "node_scrape_collector_duration_seconds{collector=\"cpu\"} 0.0015\n"
              "node_scrape_collector_duration_seconds{collector=\"diskstats\"} 2e-06\n"
              "# HELP node_scrape_collector_success 1 when the source was read in this scrape, 0 when it failed.\n"
              "# TYPE node_scrape_collector_success gauge\n"
              "node_scrape_collector_success{collector=\"cpu\"} 1\n"
              "node_scrape_collector_success{collector=\"diskstats\"} 0\n");
}

// Appends a process row and bumps proc_rows. read flags which of cpu and resident were measured,
// and rss_kb is the resident bytes divided by 1024, truncated.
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

// A Windows reading is written by the Windows writers only: the figures of the record that only
// Linux fills, were they filled, have no Windows writer (load, pressure, states, disks, the
// kernel's keys), the processors show the three modes Windows has, and the host name is only
// uname's node name, never a label of the build's identity.
TEST(Exposition, WindowsReadingWritesNoLinuxFigure) {
    auto c = linux_like();
    // Only the platform changes and every Linux figure stays filled, so any Linux-only writer that
    // ran would show up.
    strcpy(c->platform, "windows");
    add_row(c.get(), 7, "app.exe", PROC_READ_CPU | PROC_READ_RESIDENT, 12.5, 4096);
    const std::string out = exposition(c.get(), 1);
    // Every family a Windows exposition may hold; a TYPE line naming any other family fails the
    // test.
    const std::set<std::string> windows_families = {
        "ravlen_build_info", "node_cpu_seconds_total", "node_memory_MemTotal_bytes", "node_memory_MemAvailable_bytes",
        "ravlen_windows_commit_limit_bytes", "ravlen_windows_commit_bytes", "node_boot_time_seconds",
        "node_filesystem_size_bytes", "node_filesystem_free_bytes", "node_filesystem_avail_bytes",
        "node_filesystem_readonly", "node_filesystem_device_error", "node_network_receive_bytes_total",
        "node_network_receive_packets_total", "node_network_receive_errs_total", "node_network_receive_drop_total",
        "node_network_transmit_bytes_total", "node_network_transmit_packets_total", "node_network_transmit_errs_total",
        "node_network_transmit_drop_total", "node_time_seconds", "ravlen_process_cpu_seconds_total",
        "ravlen_process_resident_memory_bytes", "node_scrape_collector_success", "node_uname_info", "node_os_info"};
    size_t at = 0;
    // Walks every TYPE line and takes the family name up to the next space.
    while ((at = out.find("# TYPE ", at)) != std::string::npos) {
        at += 7;
        const std::string family = out.substr(at, out.find(' ', at) - at);
        EXPECT_TRUE(windows_families.count(family)) << family;
    }
    for (const char* mode : {"nice", "iowait", "irq", "softirq", "steal"}) {
        EXPECT_EQ(out.find(std::string("mode=\"") + mode + "\""), std::string::npos) << mode;
    }
    EXPECT_NE(out.find("ravlen_build_info{version=\"" PLUGIN_VERSION "\",platform=\"windows\"} 1\n"), std::string::npos);
    const size_t uname_line = out.find("\nnode_uname_info{");
    // Every occurrence of the host name must lie on the uname line, which holds when the newline
    // before it is the one that starts that line.
    for (size_t host = out.find("web-1"); host != std::string::npos; host = out.find("web-1", host + 1)) {
        EXPECT_EQ(out.rfind('\n', host), uname_line) << "the host name outside uname's node name";
    }
    EXPECT_NE(out.find("ravlen_process_cpu_seconds_total{pid=\"7\",name=\"app.exe\"} 12.5\n"), std::string::npos);
    EXPECT_NE(out.find("ravlen_process_resident_memory_bytes{pid=\"7\",name=\"app.exe\"} 4096\n"), std::string::npos);
}

// Clearing one figure's flag takes its whole family out (HELP and TYPE too) and nothing else.
struct AbsentCase {
    const char* what;
    // A pointer to the flags word to clear, so one table can reach any flags member of
    // node_reading.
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
    // The family must exist before clearing, or its absence afterwards would prove nothing.
    EXPECT_NE(full.find("# TYPE " + family + " "), std::string::npos);
    // Searching for the name followed by a space or a brace catches unlabelled and labelled
    // samples alike.
    EXPECT_EQ(out.find(family + " "), std::string::npos) << out;
    EXPECT_EQ(out.find(family + "{"), std::string::npos) << out;
    EXPECT_EQ(out.find("# HELP " + family + " "), std::string::npos);
    EXPECT_LT(out.size(), full.size());
    EXPECT_NE(out.find("# TYPE node_cpu_seconds_total counter"), std::string::npos) << "other families stay";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbsentFigure,
    testing::Values(
        AbsentCase{"boot time", &node_reading::read, READ_BOOT_TIME, "node_boot_time_seconds"},
        AbsentCase{"load1", &node_reading::read, READ_LOAD, "node_load1"},
        AbsentCase{"load15", &node_reading::read, READ_LOAD, "node_load15"},
        AbsentCase{"time", &node_reading::read, READ_TIME, "node_time_seconds"},
        AbsentCase{"process count", &node_reading::read, READ_PROC_STATES, "ravlen_processes"}),
    [](const testing::TestParamInfo<AbsentCase>& i) { return case_name(i.index, i.param.what); });

// Mounts, interfaces and disks that a table could not hold are counted by source, where any were.
TEST(Exposition, ItemsLeftOutAreCountedBySource) {
    auto c = linux_like();
    // With nothing dropped, the family is left out entirely.
    EXPECT_EQ(exposition(c.get()).find("ravlen_scrape_items_left_out"), std::string::npos) << "none left out";
    c->mounts.dropped = 2;
    c->mounts.too_long = 1;
    c->nets_dropped = 300;
    c->disks.dropped = 4;
    const std::string out = exposition(c.get());
    // Mounts count both dropped and too_long, 2 + 1 = 3; the rows come in filesystem, diskstats,
    // netdev order, just before the duration family.
    EXPECT_NE(out.find("# TYPE ravlen_scrape_items_left_out gauge\n"
                       "ravlen_scrape_items_left_out{collector=\"filesystem\"} 3\n"
                       "ravlen_scrape_items_left_out{collector=\"diskstats\"} 4\n"
                       "ravlen_scrape_items_left_out{collector=\"netdev\"} 300\n"
                       "# HELP node_scrape_collector_duration_seconds "),
              std::string::npos)
        << out;
}

TEST(Exposition, NoCpuRowsNoCpuFamily) {
    auto c = linux_like();
    // With no CPU rows, the whole family, HELP and TYPE included, is left out.
    c->ncpus = 0;
    EXPECT_EQ(exposition(c.get()).find("node_cpu_seconds_total"), std::string::npos);
}


TEST(Exposition, ProcessSeriesEscapedAndOnlyWhereMeasured) {
    auto c = linux_like();
    // The name holds a quote, a backslash, a line feed and an invalid FF, each escaped or replaced
    // in the label below.
    add_row(c.get(), 7, "we\"ird\\na\nme\xFF", PROC_READ_CPU | PROC_READ_RESIDENT, 12.5, 4096);
    add_row(c.get(), 8, "no-cpu", PROC_READ_RESIDENT, 0, 8192);
    add_row(c.get(), 9, "not shown", PROC_READ_CPU | PROC_READ_RESIDENT, 1, 1);
    // Three rows but shown is 2, so pid 9 is never written.
    const std::string out = exposition(c.get(), 2);
    const std::string label = "{pid=\"7\",name=\"we\\\"ird\\\\na\\nme" + R + "\"}";
    EXPECT_NE(out.find("# TYPE ravlen_process_cpu_seconds_total counter\n"
                       "ravlen_process_cpu_seconds_total" + label + " 12.5\n"
                       "# HELP ravlen_process_resident_memory_bytes"),
              std::string::npos)
        << out;
    // Row 8 lacks the CPU flag, so it appears only in the resident family.
    EXPECT_NE(out.find("# TYPE ravlen_process_resident_memory_bytes gauge\n"
                       "ravlen_process_resident_memory_bytes" + label + " 4096\n"
                       "ravlen_process_resident_memory_bytes{pid=\"8\",name=\"no-cpu\"} 8192\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("no-cpu\"} 0"), std::string::npos) << "a figure not read is never written as 0";
    EXPECT_EQ(out.find("not shown"), std::string::npos);

    auto d = linux_like();
    // A row with no read flag gives neither process family, even when one row is shown.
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
    // Ranking by CPU seconds puts pid 2 (50) first; pids 3 and 1 tie at 5, and 3 wins on its
    // larger resident size. The cut to 3 leaves out pid 4, and the call returns the rows kept.
    ASSERT_EQ(rank_rows(c->processes, c->proc_rows, false, 3), 3);
    EXPECT_EQ(c->processes[0].pid, 2);
    EXPECT_EQ(c->processes[1].pid, 3) << "equal seconds: larger resident first";
    EXPECT_EQ(c->processes[2].pid, 1);
    // Ranking by resident puts pid 4 (1000 KiB) first and pid 2 (10 KiB) last; a top of 25 keeps
    // all four rows.
    ASSERT_EQ(rank_rows(c->processes, c->proc_rows, true, 25), 4);
    EXPECT_EQ(c->processes[0].pid, 4);
    EXPECT_EQ(c->processes[3].pid, 2);
    // A top of zero keeps no row.
    EXPECT_EQ(rank_rows(c->processes, c->proc_rows, true, 0), 0);
}

// The table's rows keep the format's conventions: a counter's name ends in _total, a unit stands
// in the name, every row has a help text and a writer, and no name has two rows (a family on both
// platforms is one row with a writer for each).
TEST(ExpositionFamilies, NamesCarryTypeAndUnit) {
    int count = 0;
    const exposition_family* families = exposition_families(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; i++) {
        const exposition_family& f = families[i];
        const std::string name = f.name;
        const bool counter = std::string(f.type) == "counter";
        EXPECT_TRUE(counter || std::string(f.type) == "gauge" || std::string(f.type) == "untyped") << name;
        // A name ends in _total only when it is longer than the suffix, and that must hold exactly
        // for the counter rows.
        EXPECT_EQ(counter, name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0) << name;
        if (f.unit[0]) {
            // A unit must appear after an underscore somewhere in the name.
            EXPECT_NE(name.find(std::string("_") + f.unit), std::string::npos) << name;
        }
        EXPECT_TRUE(f.help[0] && (f.series || f.windows_series)) << name;
        // Compares each name with every earlier one, so a duplicate fails on its second row.
        for (int j = 0; j < i; j++) EXPECT_NE(name, families[j].name) << "twice";
    }
}

// A row's labels column is what its writer writes: in the fixture tree with every kind of figure,
// each series of a family of the table carries exactly the column's names, in its order.
TEST(ExpositionFamilies, LabelsAsTheColumnSays) {
    // RAVLEN_FIXTURES is the fixture tree's root; the golden file holds a full exposition of it.
    std::ifstream golden(std::string(RAVLEN_FIXTURES) + "/golden/normal/exposition.txt");
    ASSERT_TRUE(golden.good());
    int count = 0;
    const exposition_family* families = exposition_families(&count);
    std::set<std::string> seen;
    std::string line;
    while (std::getline(golden, line)) {
        // HELP and TYPE lines and blank lines carry no labels to check.
        if (line.empty() || line[0] == '#') continue;
        // A sample's name ends at its label brace or, when it has no labels, at the space before
        // the value.
        const size_t name_end = line.find_first_of("{ ");
        if (name_end == std::string::npos) continue;
        const std::string name = line.substr(0, name_end);
        const exposition_family* row = nullptr;
        for (int i = 0; i < count; i++) {
            if (name == families[i].name) row = &families[i];
        }
        if (!row) continue;  // a keyed family, a registered collector's, or the header
        std::string names;
        if (line[name_end] == '{') {
            // Label names: what stands before each `="`, after `{` or `",`.
            for (size_t at = name_end; (at = line.find("=\"", at)) != std::string::npos; at += 2) {
                size_t start = at;
                while (start > 0 && line[start - 1] != '{' && line[start - 1] != ',') start--;
                // Counts a name only where it starts a label: right after the opening brace, or
                // after a closing quote and comma.
                if (start < 2 || line[start - 1] == '{' || line[start - 2] == '"') {
                    names += (names.empty() ? "" : ",") + line.substr(start, at - start);
                }
                // Past the value: the next unescaped quote.
                size_t end = at + 2;
                while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
                // at becomes end - 1 so the loop's += 2 resumes just past the closing quote, at
                // the comma or brace.
                at = end - 1;
            }
        }
        // The column holds the label names joined by commas in written order, empty for a family
        // without labels.
        EXPECT_EQ(names, row->labels) << line;
        seen.insert(name);
    }
    // More than 50 distinct families of the table must have been checked against the file.
    EXPECT_GT(seen.size(), 50u) << "the tree has most families";
}

}  // namespace
