#include "sampling/linux/proc_parsers.h"

#include <string.h>

#include "sampling/linux/proc_text.h"

namespace {

// The counters of a "cpu" line, in the kernel's column order (proc(5)).
const cpu_mode STAT_COLUMNS[] = {CPU_USER, CPU_NICE, CPU_SYSTEM, CPU_IDLE, CPU_IOWAIT,
                                 CPU_IRQ,  CPU_SOFTIRQ, CPU_STEAL, CPU_GUEST, CPU_GUEST_NICE};
const int STAT_COLUMN_COUNT = static_cast<int>(sizeof STAT_COLUMNS / sizeof STAT_COLUMNS[0]);
const int STAT_COLUMNS_AT_LEAST = 4;  // user, nice, system and idle, on every kernel

// Reads the counters of one "cpu" line after its name into `row`; false when the line holds fewer
// than the four oldest. A negative counter (a malformed file) is left unread.
bool read_cpu_columns(text_cursor line, cpu_counts* row) {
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

}  // namespace

void parse_stat(const char* text, long n, bool cut, node_reading* r) {
    text_cursor c = {text, text + n};
    do {
        if (c.end - c.p < 4 || memcmp(c.p, "cpu", 3) != 0) continue;
        // A last line cut by the buffer is passed over.
        if (cut && !memchr(c.p, '\n', static_cast<size_t>(c.end - c.p))) break;
        text_cursor line = {c.p + 3, c.end};
        int32_t core = CPU_WHOLE_MACHINE;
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
            if (r->read & READ_CPU_TOTAL) continue;  // the first total line counts
            r->cpu_total = row;
            r->read |= READ_CPU_TOTAL;
        } else if (r->ncpus < MAX_CORES) {
            r->cpus[r->ncpus++] = row;
        }
    } while (next_line(&c));

    const char* btime = static_cast<const char*>(memmem(text, static_cast<size_t>(n), "\nbtime ", 7));
    if (btime) {
        text_cursor line = {btime + 7, text + n};
        int64_t seconds;
        if (read_int(&line, &seconds) && seconds > 0) {
            r->boot_time = static_cast<uint64_t>(seconds);
            r->read |= READ_BOOT_TIME;
        }
    }
}

void parse_meminfo(const char* text, long n, bool, node_reading* r) {
    text_cursor c = {text, text + n};
    do {
        for (const meminfo_key& k : MEMINFO_KEYS) {
            text_cursor line = c;
            int64_t kib;
            const uint32_t bit = 1u << k.figure;
            if (!(r->memory_read & bit) && take_key(&line, k.key) && read_int(&line, &kib)) {
                // A negative count (a malformed file) is 0; a count beyond what bytes can hold saturates.
                const uint64_t v = kib > 0 ? static_cast<uint64_t>(kib) : 0;
                r->memory_bytes[k.figure] = v > UINT64_MAX / 1024 ? UINT64_MAX : v * 1024;
                r->memory_read |= bit;
                break;
            }
        }
    } while (next_line(&c));
}

void parse_loadavg(const char* text, long n, bool, node_reading* r) {
    text_cursor c = {text, text + n};
    double load[3];
    if (!read_decimal(&c, &load[0]) || !read_decimal(&c, &load[1]) || !read_decimal(&c, &load[2])) return;
    memcpy(r->load, load, sizeof load);
    r->read |= READ_LOAD;
}

void parse_uptime(const char* text, long n, bool, node_reading* r) {
    text_cursor c = {text, text + n};
    double seconds;
    if (!read_decimal(&c, &seconds)) return;
    const double ms = seconds * 1000.0 + 0.5;
    r->uptime_ms = ms < 1.8e19 ? static_cast<uint64_t>(ms) : UINT64_MAX;
    r->read |= READ_UPTIME;
}

void parse_cpuinfo(const char* text, long n, bool, node_reading* r) {
    // "model name" on x86 and most others; the first of these where it is absent. The first
    // processor's block is enough.
    static const char* const keys[] = {"model name", "Processor", "cpu model", "cpu", "uarch"};
    const int nkeys = static_cast<int>(sizeof keys / sizeof keys[0]);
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
}

void parse_hostname(const char* text, long n, bool, node_reading* r) {
    copy_trimmed_line(text_cursor{text, text + n}, r->host, sizeof r->host);
}

const proc_source* proc_sources(int* count) {
    static const proc_source sources[] = {
        {"stat", 65536, true, FOR_DOCUMENT | FOR_EXPOSITION, parse_stat},
        {"meminfo", 8192, false, FOR_DOCUMENT | FOR_EXPOSITION, parse_meminfo},
        {"loadavg", 256, false, FOR_DOCUMENT | FOR_EXPOSITION, parse_loadavg},
        {"sys/kernel/hostname", 256, false, FOR_DOCUMENT | FOR_EXPOSITION, parse_hostname},
        {"cpuinfo", 4096, false, FOR_DOCUMENT | FOR_EXPOSITION, parse_cpuinfo},
        {"uptime", 256, false, FOR_DOCUMENT, parse_uptime},
    };
    *count = static_cast<int>(sizeof sources / sizeof sources[0]);
    return sources;
}
