/*
 * Gives each kernel file under the proc root a parser that fills part of a node_reading and
 * returns the collector bits the file fed, and lists the files in one static table with each one's
 * buffer size, whole-read flag, users and optionality. Parsers walk the text a line at a time with
 * a text_cursor; where the buffer may have been cut, the line helpers get only whole_lines so a
 * partial last line is not parsed. In stat and meminfo the first line for a figure wins and sets
 * its read bit.
 */
#include "sampling/linux/proc_parsers.h"

#include <string.h>

#include "sampling/linux/conntrack.h"
#include "sampling/linux/diskstats.h"
#include "sampling/linux/file_nr.h"
#include "sampling/linux/meminfo_keys.h"
#include "sampling/linux/mountinfo.h"
#include "sampling/linux/net_dev.h"
#include "sampling/linux/pressure.h"
#include "sampling/linux/proc_text.h"
#include "sampling/linux/source_text.h"
#include "sampling/linux/vmstat.h"

namespace {

// The counters of a "cpu" line, in the kernel's column order (proc(5)).
const cpu_mode STAT_COLUMNS[] = {CPU_USER, CPU_NICE, CPU_SYSTEM, CPU_IDLE, CPU_IOWAIT,
                                 CPU_IRQ,  CPU_SOFTIRQ, CPU_STEAL, CPU_GUEST, CPU_GUEST_NICE};
const int STAT_COLUMN_COUNT = static_cast<int>(sizeof STAT_COLUMNS / sizeof STAT_COLUMNS[0]);
// Fewer than this many columns makes the line unusable.
const int STAT_COLUMNS_AT_LEAST = 4;  // user, nice, system and idle, on every kernel

// Reads the counters of one "cpu" line after its name into `row`; false when the line holds fewer
// than the four oldest. A negative counter (a malformed file) is left unread.
bool read_cpu_columns(text_cursor line, cpu_counts* row) {
    // A negative column still counts toward got: "cpu 10 -1 5 7" gives got = 4 and returns true
    // with user, system and idle set and nice left unread.
    int got = 0;
    int64_t v;
    for (; got < STAT_COLUMN_COUNT && read_int(&line, &v); got++) {
        if (v < 0) continue;
        row->read |= 1u << STAT_COLUMNS[got];
        row->count[STAT_COLUMNS[got]] = static_cast<uint64_t>(v);
    }
    return got >= STAT_COLUMNS_AT_LEAST;
}

struct meminfo_key {
    const char* key;
    memory_figure figure;
};

const meminfo_key MEMINFO_KEYS[] = {
    {"MemTotal", MEM_TOTAL},   {"MemFree", MEM_FREE},          {"MemAvailable", MEM_AVAILABLE},
    {"Buffers", MEM_BUFFERS},  {"Cached", MEM_CACHED},         {"SReclaimable", MEM_RECLAIMABLE},
    {"SwapTotal", SWAP_TOTAL}, {"SwapFree", SWAP_FREE},
};

// A collector's bit in the masks the parsers return and the table lists.
uint32_t collector_bit(collector c) { return 1u << c; }

// The lines of "stat" after the CPU lines that hold one count each ("intr" holds the total
// first, then one figure per interrupt line).
void parse_stat_counts(const char* text, size_t len, stat_counts* out) {
    struct line_key {
        const char* key;
        stat_count_bit bit;
        uint64_t* value;
    };
    const line_key keys[] = {
        {"ctxt", STAT_CONTEXT_SWITCHES, &out->context_switches},
        {"intr", STAT_INTERRUPTS, &out->interrupts},
        {"processes", STAT_FORKS, &out->forks},
        {"procs_running", STAT_PROCS_RUNNING, &out->procs_running},
        {"procs_blocked", STAT_PROCS_BLOCKED, &out->procs_blocked},
    };
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        char name[16];
        // A name of 16 bytes or more does not fit and the line is skipped.
        if (take_field(&c, name, sizeof name) != FIELD_TAKEN) continue;
        for (const line_key& k : keys) {
            // The first line for each key wins; a later duplicate is ignored once its bit is set.
            if (strcmp(name, k.key) != 0 || (out->read & k.bit)) continue;
            uint64_t v;
            if (!read_u64(&c, &v)) continue;
            skip_blanks(&c);
            // Outside "intr", the number must end the line (a carriage return allowed), so "ctxt
            // 12 34" is not taken; "intr" keeps only its first figure, the total.
            if (k.bit == STAT_INTERRUPTS || c.p == c.end || *c.p == '\r') {
                *k.value = v;
                out->read |= k.bit;
            }
        }
    }
}

}  // namespace

uint32_t parse_stat(const char* text, long n, bool cut, node_reading* r) {
    text_cursor c = {text, text + n};
    do {
        // continue in a do-while goes to next_line, so the line is merely passed over.
        if (c.end - c.p < 4 || memcmp(c.p, "cpu", 3) != 0) continue;
        // A last line cut by the buffer is passed over.
        if (cut && !memchr(c.p, '\n', static_cast<size_t>(c.end - c.p))) break;
        // The cursor starts right after "cpu"; the length check above guarantees one more byte to
        // look at.
        text_cursor line = {c.p + 3, c.end};
        int32_t core = CPU_WHOLE_MACHINE;
        // A blank means the whole-machine line; otherwise a core number must follow and be ended
        // by a blank, so "cpu1x" or "cpu-1" are dropped.
        if (*line.p != ' ' && *line.p != '\t') {
            int64_t n_core;
            if (!read_int(&line, &n_core) || n_core < 0 || n_core > INT32_MAX) continue;
            if (line.p >= line.end || (*line.p != ' ' && *line.p != '\t')) continue;
            core = static_cast<int32_t>(n_core);
        }
        cpu_counts row;
        memset(&row, 0, sizeof row);
        row.cpu = core;
        if (!read_cpu_columns(line, &row)) continue;
        if (core == CPU_WHOLE_MACHINE) {
            // A later total line is ignored.
            if (r->read & READ_CPU_TOTAL) continue;  // the first total line counts
            r->cpu_total = row;
            r->read |= READ_CPU_TOTAL;
        } else if (r->ncpus < MAX_CORES) {
            r->cpus[r->ncpus++] = row;
        }
    } while (next_line(&c));

    // Searching with the leading newline matches "btime" only at the start of a line, and never on
    // the first one.
    const char* btime = static_cast<const char*>(memmem(text, static_cast<size_t>(n), "\nbtime ", 7));
    if (btime) {
        text_cursor line = {btime + 7, text + n};
        int64_t seconds;
        // A zero or negative boot time leaves READ_BOOT_TIME unset.
        if (read_int(&line, &seconds) && seconds > 0) {
            r->boot_time = static_cast<uint64_t>(seconds);
            r->read |= READ_BOOT_TIME;
        }
    }
    parse_stat_counts(text, whole_lines(text, n, cut), &r->stat);
    uint32_t gave = 0;
    // A total line alone does not give COLLECT_CPU: at least one core row is needed; COLLECT_STAT
    // needs the boot time and at least one count.
    if (r->ncpus > 0) gave |= collector_bit(COLLECT_CPU);
    if ((r->read & READ_BOOT_TIME) && r->stat.read) gave |= collector_bit(COLLECT_STAT);
    return gave;
}

uint32_t parse_meminfo(const char* text, long n, bool cut, node_reading* r) {
    text_cursor c = {text, text + n};
    do {
        for (const meminfo_key& k : MEMINFO_KEYS) {
            text_cursor line = c;
            int64_t kib;
            const uint32_t bit = 1u << k.figure;
            // Each line is tried against the keys not yet read, and the first match ends the
            // search for that line.
            if (!(r->memory_read & bit) && take_key(&line, k.key) && read_int(&line, &kib)) {
                // A negative count (a malformed file) is 0; a count beyond what bytes can hold saturates.
                const uint64_t v = kib > 0 ? static_cast<uint64_t>(kib) : 0;
                // KiB to bytes, saturating past UINT64_MAX / 1024: 16384 kB gives 16777216.
                r->memory_bytes[k.figure] = v > UINT64_MAX / 1024 ? UINT64_MAX : v * 1024;
                r->memory_read |= bit;
                break;
            }
        }
    } while (next_line(&c));
    parse_meminfo_keys(text, whole_lines(text, n, cut), &r->meminfo);
    // The collector depends on parse_meminfo_keys finding any key, not on the fixed figures above.
    return r->meminfo.count > 0 ? collector_bit(COLLECT_MEMINFO) : 0;
}

uint32_t parse_loadavg(const char* text, long n, bool, node_reading* r) {
    text_cursor c = {text, text + n};
    double load[3];
    // All three or nothing: r->load is written only when every value read.
    if (!read_decimal(&c, &load[0]) || !read_decimal(&c, &load[1]) || !read_decimal(&c, &load[2])) return 0;
    memcpy(r->load, load, sizeof load);
    r->read |= READ_LOAD;
    return collector_bit(COLLECT_LOADAVG);
}

uint32_t parse_uptime(const char* text, long n, bool, node_reading* r) {
    text_cursor c = {text, text + n};
    double seconds;
    if (!read_decimal(&c, &seconds)) return 0;
    // Rounded to the nearest millisecond: 12.3456 s gives 12345.6 + 0.5, cut to 12346; values near
    // or past 2^64 ms saturate.
    const double ms = seconds * 1000.0 + 0.5;
    r->uptime_ms = ms < 1.8e19 ? static_cast<uint64_t>(ms) : UINT64_MAX;
    r->read |= READ_UPTIME;
    // Uptime feeds no collector of its own.
    return 0;
}

uint32_t parse_cpuinfo(const char* text, long n, bool, node_reading* r) {
    // "model name" on x86 and most others; the first of these where it is absent. The first
    // processor's block is enough.
    static const char* const keys[] = {"model name", "Processor", "cpu model", "cpu", "uarch"};
    const int nkeys = static_cast<int>(sizeof keys / sizeof keys[0]);
    // best is the index of the key taken so far; only keys ahead of it are tried on later lines,
    // so "Processor" taken first is replaced by a later "model name", and the scan stops once key
    // 0 is found.
    int best = nkeys;
    text_cursor c = {text, text + n};
    do {
        for (int k = 0; k < best; k++) {
            text_cursor line = c;
            if (take_key(&line, keys[k])) {
                copy_trimmed_line(line, r->cpu_model, sizeof r->cpu_model);
                best = k;
                break;
            }
        }
    } while (best > 0 && next_line(&c));
    return 0;
}

uint32_t parse_hostname(const char* text, long n, bool, node_reading* r) {
    copy_trimmed_line(text_cursor{text, text + n}, r->host, sizeof r->host);
    return 0;
}

namespace {

uint32_t parse_diskstats_file(const char* text, long n, bool cut, node_reading* r) {
    // The collector is reported even when no disk row was read.
    parse_diskstats(text, whole_lines(text, n, cut), &r->disks);
    return collector_bit(COLLECT_DISKSTATS);
}

uint32_t parse_net_dev_file(const char* text, long n, bool cut, node_reading* r) {
    parse_net_dev(text, whole_lines(text, n, cut), r);
    return collector_bit(COLLECT_NETDEV);
}

// The mounts only; their figures come from statvfs afterwards.
uint32_t parse_mountinfo_file(const char* text, long n, bool cut, node_reading* r) {
    parse_mountinfo(text, whole_lines(text, n, cut), &r->mounts);
    return collector_bit(COLLECT_FILESYSTEM);
}

uint32_t parse_pressure_of(pressure_resource which, const char* text, long n, bool cut, node_reading* r) {
    pressure_totals* t = &r->pressure.of[which];
    parse_pressure(text, whole_lines(text, n, cut), t);
    // Only the "some" line decides the collector; a file with just "full" gives nothing.
    return t->some_read ? collector_bit(COLLECT_PRESSURE) : 0;
}
uint32_t parse_pressure_cpu(const char* text, long n, bool cut, node_reading* r) {
    return parse_pressure_of(PRESSURE_CPU, text, n, cut, r);
}
uint32_t parse_pressure_memory(const char* text, long n, bool cut, node_reading* r) {
    return parse_pressure_of(PRESSURE_MEMORY, text, n, cut, r);
}
uint32_t parse_pressure_io(const char* text, long n, bool cut, node_reading* r) {
    return parse_pressure_of(PRESSURE_IO, text, n, cut, r);
}

uint32_t parse_vmstat_file(const char* text, long n, bool cut, node_reading* r) {
    parse_vmstat(text, whole_lines(text, n, cut), &r->vmstat);
    return r->vmstat.count > 0 ? collector_bit(COLLECT_VMSTAT) : 0;
}

uint32_t parse_file_nr_file(const char* text, long n, bool, node_reading* r) {
    parse_file_nr(text, static_cast<size_t>(n), &r->file_handles);
    return r->file_handles.read ? collector_bit(COLLECT_FILEFD) : 0;
}

uint32_t parse_conntrack_count(const char* text, long n, bool, node_reading* r) {
    // Each conntrack file sets its own flag, and either one alone gives the collector.
    r->conntrack.entries_read = parse_single_number(text, static_cast<size_t>(n), &r->conntrack.entries);
    return r->conntrack.entries_read ? collector_bit(COLLECT_CONNTRACK) : 0;
}

uint32_t parse_conntrack_max(const char* text, long n, bool, node_reading* r) {
    r->conntrack.limit_read = parse_single_number(text, static_cast<size_t>(n), &r->conntrack.limit);
    return r->conntrack.limit_read ? collector_bit(COLLECT_CONNTRACK) : 0;
}

// stat feeds both CPU time and the stat counts.
const uint32_t STAT_COLLECTORS = (1u << COLLECT_CPU) | (1u << COLLECT_STAT);

}  // namespace

const proc_source* proc_sources(int* count) {
    // Fields in order: path, buffer capacity, parser, collectors fed, whole read, users, optional;
    // stat is the one read at both ends of the CPU window, and only the pressure and conntrack
    // files may be absent.
    static const proc_source sources[] = {
        {"stat", 65536, parse_stat, STAT_COLLECTORS, true, FOR_WINDOW | FOR_EXPOSITION, false},
        {"meminfo", 8192, parse_meminfo, 1u << COLLECT_MEMINFO, false, FOR_DOCUMENT | FOR_EXPOSITION, false},
        {"loadavg", 256, parse_loadavg, 1u << COLLECT_LOADAVG, false, FOR_DOCUMENT | FOR_EXPOSITION, false},
        {"sys/kernel/hostname", 256, parse_hostname, 0, false, FOR_DOCUMENT, false},
        {"cpuinfo", 4096, parse_cpuinfo, 0, false, FOR_DOCUMENT, false},
        {"uptime", 256, parse_uptime, 0, false, FOR_DOCUMENT, false},
        // The mounts only: the statvfs call on each follows once the table's files are read.
        {"self/mountinfo", PROC_TEXT_CAPACITY, parse_mountinfo_file, 1u << COLLECT_FILESYSTEM, true, FOR_DOCUMENT | FOR_EXPOSITION, false},
        {"diskstats", 65536, parse_diskstats_file, 1u << COLLECT_DISKSTATS, true, FOR_DOCUMENT | FOR_EXPOSITION, false},
        {"net/dev", 1L << 20, parse_net_dev_file, 1u << COLLECT_NETDEV, true, FOR_DOCUMENT | FOR_EXPOSITION, false},
        {"pressure/cpu", 256, parse_pressure_cpu, 1u << COLLECT_PRESSURE, false, FOR_EXPOSITION, true},
        {"pressure/memory", 256, parse_pressure_memory, 1u << COLLECT_PRESSURE, false, FOR_EXPOSITION, true},
        {"pressure/io", 256, parse_pressure_io, 1u << COLLECT_PRESSURE, false, FOR_EXPOSITION, true},
        {"vmstat", 16384, parse_vmstat_file, 1u << COLLECT_VMSTAT, true, FOR_EXPOSITION, false},
        {"sys/fs/file-nr", 96, parse_file_nr_file, 1u << COLLECT_FILEFD, false, FOR_EXPOSITION, false},
        {"sys/net/netfilter/nf_conntrack_count", 32, parse_conntrack_count, 1u << COLLECT_CONNTRACK, false, FOR_EXPOSITION, true},
        {"sys/net/netfilter/nf_conntrack_max", 32, parse_conntrack_max, 1u << COLLECT_CONNTRACK, false, FOR_EXPOSITION, true},
    };
    *count = static_cast<int>(sizeof sources / sizeof sources[0]);
    // The table is static, so the pointer stays valid for the program's life.
    return sources;
}
