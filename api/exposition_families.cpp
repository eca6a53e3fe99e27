// The families of the exposition, one row each, and the writers of their series.
#include <stdio.h>
#include <string.h>

#include "api/exposition_family.h"
#include "api/exposition_names.h"
#include "cgi/constants.h"
#include "cgi/exposition_text.h"
#include "cgi/response.h"

namespace {

// The modes of a CPU family, by name, with the figure each is read from.
struct cpu_mode_series {
    // Text of the mode label, written as given.
    const char* name;
    // Index of the mode into cpu_counts::count and, as a bit position, into cpu_counts::read.
    cpu_mode mode;
};

// The processes by scheduling state letter; those with a state byte beyond the table, without one.
void state_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // Without process states nothing is written, not even the HELP and TYPE lines, since those
    // come only with the first series_start.
    if (!(r.read & READ_PROC_STATES)) return;
    // The unlabelled series for slot 0 comes first, then one labelled series per state slot in
    // byte order; a slot counting zero processes gives no series.
    if (r.procs_in_state[0] > 0) {
        series_start(out);
        series_value(r.procs_in_state[0]);
    }
    for (int state = 1; state < PROC_STATE_SLOTS; state++) {
        if (r.procs_in_state[state] <= 0) continue;
        // The slot number is the state's own byte, so slot 82 becomes the one-letter label value
        // R, as ASCII has it.
        const char letter[2] = {static_cast<char>(state), '\0'};
        series_start(out);
        // The letter is the only label value; series_labels pairs it with the family's single
        // label name, state.
        series_labels(out, {letter});
        series_value(r.procs_in_state[state]);
    }
}

// The shown process rows whose figure FIGURE was read.
template <proc_figure FIGURE>
void process_series(const node_reading& r, int shown, const exposition_family&, family_out* out) {
    // Walks only the first `shown` rows, the ones ranking kept; a row lacking this figure is
    // skipped without ending the loop.
    for (int i = 0; i < shown; i++) {
        const proc_row& row = r.processes[i];
        // FIGURE is a proc_figure bit, tested against the row's read mask.
        if (!(row.read & FIGURE)) continue;
        char pid[16];
        // The pid becomes the first label value and the process name the second, matching the
        // pid,name list.
        snprintf(pid, sizeof pid, "%ld", static_cast<long>(row.pid));
        series_start(out);
        series_labels(out, {pid, row.name});
        // FIGURE also picks the value at compile time: CPU seconds for PROC_READ_CPU, resident
        // bytes for any other figure.
        series_value(FIGURE == PROC_READ_CPU ? row.cpu : row.resident_bytes);
    }
}

// ---- the node's families under the names Prometheus users know (Linux)

void build_info_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // Written on every scrape with no read check: one series, value 1, labelled with the plugin
    // version and the reading's platform name.
    series_start(out);
    series_labels(out, {PLUGIN_VERSION, r.platform});
    series_value(1);
}

// Every CPU's modes that were read, in the order of `modes`, always with its cpu label.
template <size_t N>
void cpu_series(const node_reading& r, const cpu_mode_series (&modes)[N], family_out* out) {
    // Clamped so that a reported CPU count above MAX_CORES never walks past the rows the reading
    // holds; CPUs beyond MAX_CORES are not written.
    const int n = r.ncpus < MAX_CORES ? r.ncpus : MAX_CORES;
    for (int i = 0; i < n; i++) {
        const cpu_counts& row = r.cpus[i];
        char cpu[16];
        // The cpu label is the CPU's own number from the row, not the loop index, so gaps in the
        // numbering show through.
        snprintf(cpu, sizeof cpu, "%ld", static_cast<long>(row.cpu));
        for (const cpu_mode_series& m : modes) {
            // A mode whose bit is clear in this CPU's read mask is left out for this CPU only; the
            // other modes and CPUs still follow.
            if (!(row.read & (1u << m.mode))) continue;
            series_start(out);
            series_labels(out, {cpu, m.name});
            // All series of this call share one family_out, so HELP and TYPE precede only the
            // first of them.
            series_value(cpu_seconds(r, row.count[m.mode]));
        }
    }
}

// The host's own modes, or with GUEST the time spent running guests (which the kernel counts in
// user and nice as well).
template <bool GUEST>
void node_cpu_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // The order of this table is the order of the series within each CPU.
    static const cpu_mode_series host[] = {{"user", CPU_USER},     {"nice", CPU_NICE},   {"system", CPU_SYSTEM},
                                           {"idle", CPU_IDLE},     {"iowait", CPU_IOWAIT}, {"irq", CPU_IRQ},
                                           {"softirq", CPU_SOFTIRQ}, {"steal", CPU_STEAL}};
    // Guest time keeps the mode labels user and nice; only the family name tells it apart from
    // host time.
    static const cpu_mode_series guest[] = {{"user", CPU_GUEST}, {"nice", CPU_GUEST_NICE}};
    // GUEST is a template argument, so each instantiation uses just one of the two tables.
    if (GUEST) {
        cpu_series(r, guest, out);
    } else {
        cpu_series(r, host, out);
    }
}

// ---- the Windows writers, where its figures differ in kind from the kernel's

// A processor's idle, system (kernel less idle) and user time.
void win_cpu_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // Only these three modes are written, in this order, for each processor.
    static const cpu_mode_series modes[] = {{"idle", CPU_IDLE}, {"system", CPU_SYSTEM}, {"user", CPU_USER}};
    cpu_series(r, modes, out);
}

// The physical memory under the names of the kernel's figures of the same meaning.
void win_meminfo_series(const node_reading& r, int, const exposition_family& f, family_out*) {
    // The whole family hangs on the MEM_TOTAL bit; MemAvailable is written whenever MemTotal was
    // read.
    if (!(r.memory_read & (1u << MEM_TOTAL))) return;
    // keyed_series starts a fresh family per name, so each figure has its own HELP and TYPE lines,
    // and the family_out passed in goes unused.
    keyed_series(f, "node_memory_MemTotal_bytes", "The node's memory figure MemTotal_bytes.",
                 static_cast<double>(r.memory_bytes[MEM_TOTAL]));
    keyed_series(f, "node_memory_MemAvailable_bytes", "The node's memory figure MemAvailable_bytes.",
                 static_cast<double>(r.memory_bytes[MEM_AVAILABLE]));
}

// The commit charge: its limit (MEM_COMMIT_LIMIT) or what is committed now (MEM_COMMITTED).
template <memory_figure FIGURE>
void win_commit_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // Both instantiations test the MEM_COMMIT_LIMIT bit, so the committed figure is written only
    // when the limit was read.
    if (!(r.memory_read & (1u << MEM_COMMIT_LIMIT))) return;
    series_start(out);
    series_value(static_cast<double>(r.memory_bytes[FIGURE]));
}

void meminfo_series(const node_reading& r, int, const exposition_family& f, family_out*) {
    // Each kernel memory key becomes a family of its own; a key whose name meminfo_family_name
    // reports at 96 or more, the buffer's size, is skipped.
    for (int i = 0; i < r.meminfo.count; i++) {
        const meminfo_entry& e = r.meminfo.rows[i];
        char name[96];
        if (meminfo_family_name(e, name, sizeof name) >= sizeof name) continue;
        char help[128];
        // The help text drops the node_memory_ prefix from the name: node_memory_MemTotal_bytes
        // gives "The node's memory figure MemTotal_bytes."
        snprintf(help, sizeof help, "The node's memory figure %s.", name + strlen("node_memory_"));
        keyed_series(f, name, help, meminfo_family_value(e));
    }
}

void vmstat_series(const node_reading& r, int, const exposition_family& f, family_out*) {
    // Every counter the table holds becomes its own untyped family, e.g. the counter pgfault gives
    // node_vmstat_pgfault; there is no read check, so the table's count alone decides what is
    // written.
    for (int i = 0; i < r.vmstat.count; i++) {
        const vmstat_field& v = r.vmstat.fields[i];
        char name[96];
        char help[128];
        snprintf(name, sizeof name, "node_vmstat_%s", v.name);
        snprintf(help, sizeof help, "The kernel's virtual memory counter %s.", v.name);
        keyed_series(f, name, help, static_cast<double>(v.value));
    }
}

// Indexes into r.load, whose entries are the one-, five- and fifteen-minute averages in that
// order.
enum load_average { LOAD_1, LOAD_5, LOAD_15 };

template <load_average AVERAGE>
void node_load_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // One READ_LOAD bit covers all three averages.
    if (!(r.read & READ_LOAD)) return;
    series_start(out);
    series_value(r.load[AVERAGE]);
}

void boot_time_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // Without READ_BOOT_TIME nothing is written; otherwise the boot time is converted to a double
    // for series_value.
    if (!(r.read & READ_BOOT_TIME)) return;
    series_start(out);
    series_value(static_cast<double>(r.boot_time));
}

// A count of the stat file after its CPU lines.
template <stat_count_bit FIGURE>
void stat_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // The value is fetched before the read check; FIGURE serves both as the case here and as the
    // bit in r.stat.read, and any bit not named above reads procs_blocked.
    double value;
    switch (FIGURE) {
        case STAT_CONTEXT_SWITCHES: value = static_cast<double>(r.stat.context_switches); break;
        case STAT_INTERRUPTS: value = static_cast<double>(r.stat.interrupts); break;
        case STAT_FORKS: value = static_cast<double>(r.stat.forks); break;
        case STAT_PROCS_RUNNING: value = static_cast<double>(r.stat.procs_running); break;
        default: value = static_cast<double>(r.stat.procs_blocked); break;
    }
    // A clear bit leaves the whole family out, HELP and TYPE included.
    if (!(r.stat.read & FIGURE)) return;
    series_start(out);
    series_value(value);
}

// The order is a rule: the five space and inode figures come before FS_READONLY, which
// filesystem_series compares against to decide which figures need an answer from the mount.
enum filesystem_figure { FS_SIZE, FS_FREE, FS_AVAIL, FS_FILES, FS_FILES_FREE, FS_READONLY, FS_DEVICE_ERROR };

// A mount's figures; the read-only flag and the device error are written for every mount, the
// space and inodes only for a mount that answered.
template <filesystem_figure FIGURE>
void filesystem_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    for (int i = 0; i < r.mounts.count; i++) {
        const mount_row& m = r.mounts.rows[i];
        double value;
        switch (FIGURE) {
            case FS_SIZE: value = static_cast<double>(m.size_bytes); break;
            case FS_FREE: value = static_cast<double>(m.free_bytes); break;
            case FS_AVAIL: value = static_cast<double>(m.avail_bytes); break;
            case FS_FILES: value = static_cast<double>(m.files); break;
            case FS_FILES_FREE: value = static_cast<double>(m.files_free); break;
            case FS_READONLY: value = m.readonly ? 1 : 0; break;
            default: value = m.device_error ? 1 : 0; break;
        }
        // An enum comparison: a new figure placed before FS_READONLY is skipped for unanswered
        // mounts as well, one placed after it is not.
        if (FIGURE < FS_READONLY && !m.answered) continue;
        series_start(out);
        // Label values go in the family's list order: device, fstype, mountpoint.
        series_labels(out, {m.device, m.fstype, m.mountpoint});
        series_value(value);
    }
}

// One column of the disks' counters: the kernel counts sizes in sectors of 512 bytes and times in
// milliseconds, so a family in bytes or seconds converts them; a count stays as it is.
template <disk_column COLUMN>
void disk_series(const node_reading& r, int, const exposition_family& f, family_out* out) {
    // The family's unit picks the factor: 8 sectors in node_disk_read_bytes_total become 4096
    // bytes, 2500 ms in a time family become 2.5 seconds; node_disk_discarded_sectors_total has no
    // unit, so it stays in sectors.
    const double scale = strcmp(f.unit, "bytes") == 0 ? 512.0 : strcmp(f.unit, "seconds") == 0 ? 0.001 : 1.0;
    for (int i = 0; i < r.disks.count; i++) {
        const disk_row& d = r.disks.rows[i];
        // A disk whose line gave fewer columns than this one is left out of this family only.
        if (COLUMN >= d.columns) continue;
        series_start(out);
        series_labels(out, {d.name});
        series_value(static_cast<double>(d.stat[COLUMN]) * scale);
    }
}

template <net_counter COUNTER>
void network_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // Clamped to MAX_NET_INTERFACES so a count above it never walks past the rows held.
    const int n = r.nnets < MAX_NET_INTERFACES ? r.nnets : MAX_NET_INTERFACES;
    for (int i = 0; i < n; i++) {
        const net_interface& net = r.nets[i];
        // Each counter has its own bit in the interface's read mask; a clear bit skips this
        // interface only.
        if (!(net.read & (1u << COUNTER))) continue;
        series_start(out);
        series_labels(out, {net.name});
        series_value(static_cast<double>(net.count[COUNTER]));
    }
}

// A resource's "some" figure (at least one task stalled) or with FULL its "full" (every task).
template <pressure_resource RESOURCE, bool FULL>
void pressure_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    const pressure_totals& t = r.pressure.of[RESOURCE];
    const bool full = FULL;
    // Each of the two figures has its own read flag, so "some" may be written while "full" is not.
    if (!(full ? t.full_read : t.some_read)) return;
    series_start(out);
    // Totals are in microseconds: 2500000 becomes 2.5 seconds.
    series_value(static_cast<double>(full ? t.full_us : t.some_us) / 1e6);
}

// Each names one unlabelled figure; single_series maps it to its value and to the flag saying it
// was read.
enum single_figure { FILEFD_ALLOCATED, FILEFD_MAXIMUM, CONNTRACK_ENTRIES, CONNTRACK_LIMIT, NODE_TIME };

template <single_figure FIGURE>
void single_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    bool read;
    double value;
    switch (FIGURE) {
        case FILEFD_ALLOCATED:
            read = r.file_handles.read;
            value = static_cast<double>(r.file_handles.allocated);
            break;
        case FILEFD_MAXIMUM:
            read = r.file_handles.read;
            value = static_cast<double>(r.file_handles.maximum);
            break;
        case CONNTRACK_ENTRIES:
            read = r.conntrack.entries_read;
            value = static_cast<double>(r.conntrack.entries);
            break;
        case CONNTRACK_LIMIT:
            read = r.conntrack.limit_read;
            value = static_cast<double>(r.conntrack.limit);
            break;
        default:
            // NODE_TIME, the default case, is the only one read from the reading's main bit mask;
            // the others have flags of their own.
            read = (r.read & READ_TIME) != 0;
            value = r.time_seconds;
            break;
    }
    // This single check covers all five figures, so an unread one writes neither HELP nor TYPE.
    if (!read) return;
    series_start(out);
    series_value(value);
}

void uname_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    // Values follow the family's alphabetical label list, domainname first, so a new field must go
    // at its place in both.
    if (!r.uname.read) return;
    series_start(out);
    series_labels(out, {r.uname.domainname, r.uname.machine, r.uname.nodename, r.uname.release, r.uname.sysname,
                        r.uname.version});
    series_value(1);
}

// The major.minor part of VERSION_ID as a number ("12", "22.04"; "3.18.4" is 3.18), where it
// starts with digits; else no series.
void os_version_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    if (!r.os.read) return;
    const char* v = r.os.value[OS_VERSION_ID];
    // Digits after the point are added at falling weights: for "22.04" major is 22, then 0 at 0.1
    // and 4 at 0.01 give minor 0.04, so the value is 22.04.
    double major = 0, minor = 0, scale = 1;
    const char* p = v;
    for (; *p >= '0' && *p <= '9'; p++) major = major * 10 + (*p - '0');
    // No leading digit, as with an empty VERSION_ID, returns before series_start, so the family is
    // left out entirely.
    if (p == v) return;
    // Only the first point is followed; a string like "7." with no digits after it keeps minor at
    // 0.
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++) {
            scale /= 10;
            minor += (*p - '0') * scale;
        }
    }
    series_start(out);
    // Labels id, id_like and name, in the order of the family's list.
    series_labels(out, {r.os.value[OS_ID], r.os.value[OS_ID_LIKE], r.os.value[OS_NAME]});
    series_value(major + minor);
}

void os_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    if (!r.os.read) return;
    series_start(out);
    // The column names the fields in their order.
    const char* values[OS_FIELDS];
    // series_labels pairs these values with node_os_info's label names by position, so the OS
    // field enum must stay in the same alphabetical order as that list.
    for (int i = 0; i < OS_FIELDS; i++) values[i] = r.os.value[i];
    series_labels(out, values, OS_FIELDS);
    series_value(1);
}

// The items of each source's table that this scrape left out (beyond the table's capacity, or
// with names too long to hold), only where some were.
void left_out_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    struct left_out {
        collector source;
        int count;
    };
    // The two mount losses are summed into one series for the filesystem collector.
    const left_out tables[] = {
        {COLLECT_MEMINFO, r.meminfo.dropped},
        {COLLECT_FILESYSTEM, r.mounts.dropped + r.mounts.too_long},
        {COLLECT_DISKSTATS, r.disks.dropped},
        {COLLECT_NETDEV, r.nets_dropped},
        {COLLECT_VMSTAT, r.vmstat.dropped},
    };
    for (const left_out& t : tables) {
        // Sources that lost nothing are skipped; when none did, here or among the registered
        // collectors below, the family writes nothing.
        if (t.count <= 0) continue;
        series_start(out);
        series_labels(out, {collector_name(t.source)});
        series_value(t.count);
    }
    // The registered collectors' series that their table had no room for.
    int count;
    const registered_collector* registered = registered_collectors(&count);
    // dropped_of is indexed by registration order; the loop stops at MAX_REGISTERED_COLLECTORS
    // even when more collectors are registered.
    for (int c = 0; c < count && c < MAX_REGISTERED_COLLECTORS; c++) {
        if (r.series.dropped_of[c] <= 0) continue;
        series_start(out);
        series_labels(out, {registered[c].name});
        series_value(r.series.dropped_of[c]);
    }
}

enum scrape_figure { SCRAPE_DURATION, SCRAPE_SUCCESS };

// Each source that this platform has and the kernel gives: its duration, or whether its figures
// were read.
template <scrape_figure FIGURE>
void collector_series(const node_reading& r, int, const exposition_family&, family_out* out) {
    for (int c = 0; c < COLLECTORS; c++) {
        const collector_result& result = r.collectors[c];
        // Only OK and FAILED count as attempted; a source in any other state is absent from both
        // families rather than reported as 0.
        if (result.state != COLLECTOR_OK && result.state != COLLECTOR_FAILED) continue;
        series_start(out);
        series_labels(out, {collector_name(static_cast<collector>(c))});
        // Duration is kept in nanoseconds: 1500000 ns is written as 0.0015 seconds; success is 1
        // for OK and 0 for FAILED.
        series_value(FIGURE == SCRAPE_SUCCESS ? (result.state == COLLECTOR_OK ? 1 : 0) : static_cast<double>(result.duration_ns) / 1e9);
    }
    int count;
    const registered_collector* registered = registered_collectors(&count);
    // Registered collectors follow the built-in ones within the same family, labelled by their
    // registered name and read from r.registered at the same index.
    for (int c = 0; c < count && c < MAX_REGISTERED_COLLECTORS; c++) {
        const collector_result& result = r.registered[c];
        if (result.state != COLLECTOR_OK && result.state != COLLECTOR_FAILED) continue;
        series_start(out);
        series_labels(out, {registered[c].name});
        series_value(FIGURE == SCRAPE_SUCCESS ? (result.state == COLLECTOR_OK ? 1 : 0) : static_cast<double>(result.duration_ns) / 1e9);
    }
}

// ---- the registered collectors' families, from the reading's series table

// The families of collector `c`, over its rows [begin, end) of the table: each family's series
// together, under its HELP and TYPE lines; a keyed family's series each a family of its own.
void collector_families(const series_table& t, const collector_def& def, int begin, int end) {
    for (int f = 0; f < def.family_count; f++) {
        const family_row& fam = def.families[f];
        // Only name, type and help come from the family definition; unit and label list stay empty
        // and the writers null, since labels here are written by name with series_named_labels.
        exposition_family row = {fam.name, fam.type, fam.help, "", "", nullptr, nullptr};
        // One family_out is shared across the rows, so an unkeyed family prints HELP and TYPE
        // once, and not at all if the collector gave it no rows.
        family_out out = {&row, false};
        for (int i = begin; i < end; i++) {
            const series_row& s = t.rows[i];
            // Each family rescans the collector's whole range and keeps its own rows, so series
            // come out grouped by family in definition order, in table order within each.
            if (s.family != f) continue;
            if (fam.keyed) {
                char name[128];
                char help[192];
                // The key text is appended to the family's name and help: a family named app_ with
                // key hits gives app_hits, with a help ending in "hits.".
                snprintf(name, sizeof name, "%s%s", fam.name, pool_text(t, s.key));
                snprintf(help, sizeof help, "%s%s.", fam.help, pool_text(t, s.key));
                exposition_family one = row;
                one.name = name;
                one.help = help;
                // A fresh family_out per keyed row, so each prints its own HELP and TYPE; the
                // shared one stays unstarted.
                family_out keyed = {&one, false};
                series_start(&keyed);
            } else {
                series_start(&out);
            }
            const char* values[MAX_FAMILY_LABELS];
            int n = 0;
            // Label names come from fam.labels up to its first null entry or MAX_FAMILY_LABELS;
            // each value is text looked up in the table's pool by the row's label entry.
            for (; n < MAX_FAMILY_LABELS && fam.labels[n]; n++) values[n] = pool_text(t, s.label[n]);
            series_named_labels(fam.labels, values, n);
            // Integer rows go through series_count with their uint64_t count instead of the double
            // value.
            if (s.integer) {
                series_count(s.count);
            } else {
                series_value(s.value);
            }
        }
    }
}

}  // namespace

void write_registered_families(const node_reading& r) {
    int count;
    const registered_collector* collectors = registered_collectors(&count);
    const series_table& t = r.series;
    int begin = 0;
    // Rows must be grouped by collector, in registration order: each pass takes the run of rows
    // whose collector index is c, starting where the previous run ended, and a collector with no
    // rows gets an empty range.
    for (int c = 0; c < count; c++) {
        // A collector's rows follow one another: the collectors are read one after the other.
        int end = begin;
        while (end < t.count && t.rows[end].collector == c) end++;
        // collector_families is called for every registered collector, but it writes lines only
        // where rows exist.
        collector_families(t, *collectors[c].def, begin, end);
        begin = end;
    }
}

namespace {

// A row reads name, type, help, unit, comma-separated label names, Linux writer, Windows writer;
// write_exposition visits the rows in this order, so the table order is the response order.
// disk_series reads the unit to pick its scale, and a null writer leaves the family out on that
// platform.
const exposition_family FAMILIES[] = {
    // The node's families under the names, labels, units and meaning Prometheus users know from
    // the node exporter, so that their dashboards and rules apply. A row has a Windows writer only
    // where Windows measures the same thing, mostly the Linux writer over the same figures of the
    // reading; what it does not measure (load, pressure, process states) has none, and what it
    // measures with another meaning (the commit charge, which is not swap) has a name of its own.
    {"ravlen_build_info", "gauge", "The plugin's version and the platform it was built for.", "", "version,platform",
     build_info_series, build_info_series},
    {"node_cpu_seconds_total", "counter", "CPU time in each mode since boot, in seconds, per CPU.", "seconds", "cpu,mode",
     node_cpu_series<false>, win_cpu_series},
    {"node_cpu_guest_seconds_total", "counter", "CPU time running virtual machine guests since boot, in seconds, per CPU; also counted in user and nice.", "seconds",
     "cpu,mode", node_cpu_series<true>, nullptr},
    {"node_memory_", "gauge", "A memory figure of the node under the kernel's name for it; kB figures in bytes.", "", "", meminfo_series, win_meminfo_series},
    {"ravlen_windows_commit_limit_bytes", "gauge",
     "Memory that can be committed: physical memory and page files together.", "bytes", "", nullptr, win_commit_series<MEM_COMMIT_LIMIT>},
    {"ravlen_windows_commit_bytes", "gauge", "Memory committed now, in physical memory or page files.", "bytes", "",
     nullptr, win_commit_series<MEM_COMMITTED>},
    {"node_load1", "gauge", "Run-queue load averaged over one minute.", "", "", node_load_series<LOAD_1>, nullptr},
    {"node_load5", "gauge", "Run-queue load averaged over five minutes.", "", "", node_load_series<LOAD_5>, nullptr},
    {"node_load15", "gauge", "Run-queue load averaged over fifteen minutes.", "", "", node_load_series<LOAD_15>, nullptr},
    {"node_boot_time_seconds", "gauge", "When the node started, in seconds since 1970-01-01 UTC.", "seconds", "", boot_time_series,
     boot_time_series},
    {"node_context_switches_total", "counter", "Context switches since boot.", "", "", stat_series<STAT_CONTEXT_SWITCHES>, nullptr},
    {"node_intr_total", "counter", "Interrupts handled since boot.", "", "", stat_series<STAT_INTERRUPTS>, nullptr},
    {"node_forks_total", "counter", "Processes and threads created since boot.", "", "", stat_series<STAT_FORKS>, nullptr},
    {"node_procs_running", "gauge", "Tasks that are runnable now.", "", "", stat_series<STAT_PROCS_RUNNING>, nullptr},
    {"node_procs_blocked", "gauge", "Tasks that wait for I/O now.", "", "", stat_series<STAT_PROCS_BLOCKED>,
     nullptr},
    {"node_filesystem_size_bytes", "gauge", "Size of the file system, in bytes.", "bytes", "device,fstype,mountpoint",
     filesystem_series<FS_SIZE>, filesystem_series<FS_SIZE>},
    {"node_filesystem_free_bytes", "gauge", "Free space of the file system, in bytes, with the part kept for root.", "bytes", "device,fstype,mountpoint",
     filesystem_series<FS_FREE>, filesystem_series<FS_FREE>},
    {"node_filesystem_avail_bytes", "gauge", "Space of the file system that an unprivileged user can use, in bytes.", "bytes",
     "device,fstype,mountpoint", filesystem_series<FS_AVAIL>, filesystem_series<FS_AVAIL>},
    {"node_filesystem_files", "gauge", "Inodes of the file system.", "", "device,fstype,mountpoint",
     filesystem_series<FS_FILES>, nullptr},
    {"node_filesystem_files_free", "gauge", "Free inodes of the file system.", "", "device,fstype,mountpoint",
     filesystem_series<FS_FILES_FREE>, nullptr},
    {"node_filesystem_readonly", "gauge", "1 when the file system is mounted read-only.", "", "device,fstype,mountpoint",
     filesystem_series<FS_READONLY>, filesystem_series<FS_READONLY>},
    {"node_filesystem_device_error", "gauge",
     "1 when the file system's figures could not be read in this scrape.", "", "device,fstype,mountpoint",
     filesystem_series<FS_DEVICE_ERROR>, filesystem_series<FS_DEVICE_ERROR>},
    {"node_disk_reads_completed_total", "counter", "Reads the device completed since boot.", "", "device",
     disk_series<DISK_READS>, nullptr},
    {"node_disk_reads_merged_total", "counter", "Reads merged with a neighbouring read since boot.", "", "device", disk_series<DISK_READS_MERGED>, nullptr},
    {"node_disk_read_bytes_total", "counter", "Bytes read from the device since boot.", "bytes", "device",
     disk_series<DISK_READ_SECTORS>, nullptr},
    {"node_disk_read_time_seconds_total", "counter", "Seconds spent on reads since boot.", "seconds",
     "device", disk_series<DISK_READ_MS>, nullptr},
    {"node_disk_writes_completed_total", "counter", "Writes the device completed since boot.", "", "device",
     disk_series<DISK_WRITES>, nullptr},
    {"node_disk_writes_merged_total", "counter", "Writes merged with a neighbouring write since boot.", "", "device", disk_series<DISK_WRITES_MERGED>, nullptr},
    {"node_disk_written_bytes_total", "counter", "Bytes written to the device since boot.", "bytes", "device",
     disk_series<DISK_WRITE_SECTORS>, nullptr},
    {"node_disk_write_time_seconds_total", "counter", "Seconds spent on writes since boot.",
     "seconds", "device", disk_series<DISK_WRITE_MS>, nullptr},
    {"node_disk_io_now", "gauge", "I/O requests in progress on the device now.", "", "device", disk_series<DISK_IO_NOW>, nullptr},
    {"node_disk_io_time_seconds_total", "counter", "Seconds in which the device had I/O in progress, since boot.", "seconds", "device", disk_series<DISK_IO_MS>,
     nullptr},
    {"node_disk_io_time_weighted_seconds_total", "counter", "Seconds of I/O since boot, each weighted by the requests in progress.", "seconds",
     "device", disk_series<DISK_IO_WEIGHTED_MS>, nullptr},
    {"node_disk_discards_completed_total", "counter", "Discards the device completed since boot.", "",
     "device", disk_series<DISK_DISCARDS>, nullptr},
    {"node_disk_discards_merged_total", "counter", "Discards merged with a neighbouring discard since boot.", "", "device", disk_series<DISK_DISCARDS_MERGED>,
     nullptr},
    {"node_disk_discarded_sectors_total", "counter", "Sectors discarded since boot.", "",
     "device", disk_series<DISK_DISCARD_SECTORS>, nullptr},
    {"node_disk_discard_time_seconds_total", "counter", "Seconds spent on discards since boot.",
     "seconds", "device", disk_series<DISK_DISCARD_MS>, nullptr},
    {"node_disk_flush_requests_total", "counter", "Flush requests the device completed since boot.", "",
     "device", disk_series<DISK_FLUSHES>, nullptr},
    {"node_disk_flush_requests_time_seconds_total", "counter",
     "Seconds spent on flush requests since boot.", "seconds", "device", disk_series<DISK_FLUSH_MS>, nullptr},
    {"node_network_receive_bytes_total", "counter", "Bytes the interface received.", "bytes", "device",
     network_series<NET_RECEIVE_BYTES>, network_series<NET_RECEIVE_BYTES>},
    {"node_network_receive_packets_total", "counter", "Packets the interface received.", "", "device",
     network_series<NET_RECEIVE_PACKETS>, network_series<NET_RECEIVE_PACKETS>},
    {"node_network_receive_errs_total", "counter", "Receive errors of the interface.", "", "device",
     network_series<NET_RECEIVE_ERRS>, network_series<NET_RECEIVE_ERRS>},
    {"node_network_receive_drop_total", "counter", "Received packets the interface dropped.", "", "device",
     network_series<NET_RECEIVE_DROP>, network_series<NET_RECEIVE_DROP>},
    {"node_network_receive_fifo_total", "counter", "Receive FIFO overruns of the interface.", "", "device",
     network_series<NET_RECEIVE_FIFO>, nullptr},
    {"node_network_receive_frame_total", "counter", "Received frames with framing errors.", "", "device",
     network_series<NET_RECEIVE_FRAME>, nullptr},
    {"node_network_receive_compressed_total", "counter", "Compressed packets the interface received.", "", "device",
     network_series<NET_RECEIVE_COMPRESSED>, nullptr},
    {"node_network_receive_multicast_total", "counter", "Multicast frames the interface received.", "", "device",
     network_series<NET_RECEIVE_MULTICAST>, nullptr},
    {"node_network_transmit_bytes_total", "counter", "Bytes the interface sent.", "bytes", "device",
     network_series<NET_TRANSMIT_BYTES>, network_series<NET_TRANSMIT_BYTES>},
    {"node_network_transmit_packets_total", "counter", "Packets the interface sent.", "", "device",
     network_series<NET_TRANSMIT_PACKETS>, network_series<NET_TRANSMIT_PACKETS>},
    {"node_network_transmit_errs_total", "counter", "Transmit errors of the interface.", "", "device",
     network_series<NET_TRANSMIT_ERRS>, network_series<NET_TRANSMIT_ERRS>},
    {"node_network_transmit_drop_total", "counter", "Outgoing packets the interface dropped.", "", "device",
     network_series<NET_TRANSMIT_DROP>, network_series<NET_TRANSMIT_DROP>},
    {"node_network_transmit_fifo_total", "counter", "Transmit FIFO overruns of the interface.", "", "device",
     network_series<NET_TRANSMIT_FIFO>, nullptr},
    {"node_network_transmit_colls_total", "counter", "Collisions the interface detected.", "", "device",
     network_series<NET_TRANSMIT_COLLS>, nullptr},
    {"node_network_transmit_carrier_total", "counter", "Carrier losses of the interface.", "", "device",
     network_series<NET_TRANSMIT_CARRIER>, nullptr},
    {"node_network_transmit_compressed_total", "counter", "Compressed packets the interface sent.", "", "device",
     network_series<NET_TRANSMIT_COMPRESSED>, nullptr},
    {"node_pressure_cpu_waiting_seconds_total", "counter",
     "Seconds in which at least one task waited for a CPU.", "seconds", "", pressure_series<PRESSURE_CPU, false>, nullptr},
    {"node_pressure_cpu_stalled_seconds_total", "counter",
     "Seconds in which every non-idle task waited for a CPU.", "seconds", "", pressure_series<PRESSURE_CPU, true>,
     nullptr},
    {"node_pressure_memory_waiting_seconds_total", "counter",
     "Seconds in which at least one task waited for memory.", "seconds", "", pressure_series<PRESSURE_MEMORY, false>, nullptr},
    {"node_pressure_memory_stalled_seconds_total", "counter",
     "Seconds in which every non-idle task waited for memory.", "seconds", "", pressure_series<PRESSURE_MEMORY, true>,
     nullptr},
    {"node_pressure_io_waiting_seconds_total", "counter",
     "Seconds in which at least one task waited for I/O.", "seconds", "", pressure_series<PRESSURE_IO, false>, nullptr},
    {"node_pressure_io_stalled_seconds_total", "counter",
     "Seconds in which every non-idle task waited for I/O.", "seconds", "", pressure_series<PRESSURE_IO, true>,
     nullptr},
    {"node_vmstat_", "untyped", "A counter of the kernel's virtual memory statistics under its own name.", "", "", vmstat_series, nullptr},
    {"node_filefd_allocated", "gauge", "File handles the kernel has allocated now.", "", "", single_series<FILEFD_ALLOCATED>, nullptr},
    {"node_filefd_maximum", "gauge", "The most file handles the kernel will allocate.", "", "", single_series<FILEFD_MAXIMUM>, nullptr},
    {"node_nf_conntrack_entries", "gauge", "Connection-tracking entries in use now.", "",
     "", single_series<CONNTRACK_ENTRIES>, nullptr},
    {"node_nf_conntrack_entries_limit", "gauge", "Size of the connection-tracking table.", "", "", single_series<CONNTRACK_LIMIT>,
     nullptr},
    {"node_time_seconds", "gauge", "The node's clock, in seconds since 1970-01-01 UTC.", "seconds", "", single_series<NODE_TIME>,
     single_series<NODE_TIME>},
    {"node_uname_info", "gauge", "The kernel's names of the node from uname(2), as labels; the value is 1.", "",
     "domainname,machine,nodename,release,sysname,version", uname_series, uname_series},
    {"node_os_info", "gauge",
     "The operating system's release from os-release, as labels; the value is 1.",
     "", "build_id,id,id_like,image_id,image_version,name,pretty_name,variant,variant_id,version,version_codename,version_id",
     os_series, os_series},
    {"node_os_version", "gauge", "The major.minor part of the operating system's VERSION_ID, as a number.", "",
     "id,id_like,name", os_version_series, nullptr},

    // The processes, only when the request asks for process rows (top=N).
    {"ravlen_processes", "gauge", "Processes on the node, by scheduling state where the platform reports one.", "",
     "state", state_series, nullptr},
    {"ravlen_process_cpu_seconds_total", "counter", "CPU seconds used by the process since it started.", "seconds",
     "pid,name", process_series<PROC_READ_CPU>, process_series<PROC_READ_CPU>},
    {"ravlen_process_resident_memory_bytes", "gauge", "Resident memory (working set) of the process.", "bytes",
     "pid,name", process_series<PROC_READ_RESIDENT>, process_series<PROC_READ_RESIDENT>},

    // What a source's table could not hold: without it, a host with more mounts or interfaces than
    // that would lose the rest with no sign.
    {"ravlen_scrape_items_left_out", "gauge",
     "Items of the source that this scrape left out: more than it holds (4096 mounts, 4096 interfaces, 64 disks, 96 memory keys, 32 vmstat counters), or names too long to hold.",
     "", "collector", left_out_series, left_out_series},

    // Last, as the node exporter writes them: how each source fared in this scrape.
    {"node_scrape_collector_duration_seconds", "gauge", "Seconds spent reading each source in this scrape.", "seconds", "collector",
     collector_series<SCRAPE_DURATION>, nullptr},
    {"node_scrape_collector_success", "gauge", "1 when the source was read in this scrape, 0 when it failed.", "", "collector", collector_series<SCRAPE_SUCCESS>,
     collector_series<SCRAPE_SUCCESS>},
};

}  // namespace

// FAMILIES is a static array, so the returned pointer stays valid for the program's life; *count
// gets its row count.
const exposition_family* exposition_families(int* count) {
    *count = static_cast<int>(sizeof FAMILIES / sizeof FAMILIES[0]);
    return FAMILIES;
}
