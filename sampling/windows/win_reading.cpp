#include "sampling/windows/win_reading.h"

#include <math.h>
#include <string.h>

#include "sampling/ranking.h"

namespace {

const double TICKS_PER_SECOND = 1e7;                  // 100 ns units
const double UNIX_EPOCH_AS_FILETIME = 11644473600.0;  // seconds from 1601-01-01 to 1970-01-01

}  // namespace


static const uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Encodes `cp` into `buf` (4 bytes) and returns its length.
static size_t utf8_encode(uint32_t cp, unsigned char* buf) {
    if (cp < 0x80) {
        buf[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        buf[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        buf[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    buf[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t utf16_to_utf8(const uint16_t* units, size_t max_units, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    size_t len = 0;
    size_t i = 0;
    while (i < max_units && units[i] != 0) {
        uint32_t cp = units[i++];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i < max_units && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i++] - 0xDC00u);
            } else {
                cp = REPLACEMENT_CHARACTER;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = REPLACEMENT_CHARACTER;
        }
        unsigned char buf[4];
        const size_t n = utf8_encode(cp, buf);
        if (len + n > capacity - 1) break;  // a character that does not fit whole ends the name
        memcpy(out + len, buf, n);
        len += n;
    }
    out[len] = '\0';
    return len;
}

// The wide-character name, so that a name outside ASCII keeps its characters whatever the
// system code page.
void read_computer_name(const win_ops* ops, char* out, size_t capacity) {
    uint16_t name[256];
    memset(name, 0, sizeof name);
    if (!ops->get_computer_name(ops->ctx, name, 256)) return;
    utf16_to_utf8(name, 256, out, capacity);
}

void read_uptime(const win_ops* ops, node_reading* r) {
    r->uptime_ms = ops->tick_count64(ops->ctx);
    r->read |= READ_UPTIME;
}

bool read_time(const win_ops* ops, node_reading* r) {
    const double now = static_cast<double>(ops->system_time(ops->ctx)) / TICKS_PER_SECOND - UNIX_EPOCH_AS_FILETIME;
    const double up = static_cast<double>(ops->tick_count64(ops->ctx)) / 1000.0;
    if (now <= up) return false;  // a clock before 1970, or before the machine started, tells nothing
    r->time_seconds = now;
    // Whole seconds: the two clocks are read a moment apart, and the figure should not wobble.
    r->boot_time = static_cast<uint64_t>(floor(now - up + 0.5));
    r->read |= READ_TIME | READ_BOOT_TIME;
    return true;
}

proc_row system_process_row(const win_system_process& p) {
    proc_row row;
    memset(&row, 0, sizeof row);
    row.pid = static_cast<int32_t>(p.pid);
    utf16_to_utf8(p.image_name, sizeof p.image_name / sizeof p.image_name[0], row.name, sizeof row.name);
    const uint64_t kb = p.working_set >> 10;
    row.rss_kb = kb > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(kb);  // saturate, never wrap negative
    row.resident_bytes = static_cast<double>(p.working_set);
    row.read = PROC_READ_RESIDENT;
    return row;
}

bool read_system_processes(const win_ops* ops, proc_row* rows, int32_t* nrows, bool sort_by_mem) {
    void* cursor = ops->query_system_processes(ops->ctx);
    if (!cursor) return false;
    win_system_process p;
    memset(&p, 0, sizeof p);
    while (ops->next_system_process(ops->ctx, &cursor, &p)) {
        if (p.pid == WIN_IDLE_PROCESS) continue;
        // Every process is offered to the table, which keeps the largest: the list may hold more
        // processes than the table, and the largest last.
        proc_row row = system_process_row(p);
        row.cpu = (static_cast<double>(p.kernel) + static_cast<double>(p.user)) / TICKS_PER_SECOND;
        row.read |= PROC_READ_CPU;
        keep_row(rows, nrows, row, sort_by_mem);
    }
    ops->end_system_processes(ops->ctx);
    return true;
}

namespace {

void source(node_reading* r, collector c, bool answered) {
    r->collectors[c].state = answered ? COLLECTOR_OK : COLLECTOR_FAILED;
}

}  // namespace

void read_node_windows(node_reading* r, const win_ops* ops, bool with_processes, bool sort_by_mem) {
    clear_reading(r);
    r->cpu_units_per_sec = TICKS_PER_SECOND;
    read_computer_name(ops, r->host, sizeof r->host);
    // The clock right after the processors' times, so that their rates are taken over the time
    // that passed between two readings, and before the volumes and interfaces, which can be slow.
    source(r, COLLECT_CPU, read_processors(ops, r));
    source(r, COLLECT_TIME, read_time(ops, r));
    source(r, COLLECT_MEMINFO, read_memory_status(ops, r));
    source(r, COLLECT_FILESYSTEM, read_volumes(ops, r));
    source(r, COLLECT_NETDEV, read_interfaces(ops, r));
    source(r, COLLECT_UNAME, read_uname(ops, r));
    source(r, COLLECT_OS, read_os(ops, r));
    if (with_processes) {
        source(r, COLLECT_PROCESSES, read_system_processes(ops, r->processes, &r->proc_rows, sort_by_mem));
    }
}
