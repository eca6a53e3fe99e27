/*
 * Scans /proc/stat line by line for six keyed counters. Each line's first field is compared
 * against a small table mapping the key to a flag and an output field. Only the first line with a
 * given key counts, since its flag is set afterwards. The intr line keeps just its leading total,
 * while every other key must carry exactly one number.
 */
#include "sampling/linux/stat_counts.h"

#include <string.h>

#include "sampling/linux/source_text.h"

void parse_stat_counts(const char* text, size_t len, stat_counts* out) {
    memset(out, 0, sizeof *out);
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
        {"btime", STAT_BOOT_TIME, &out->boot_time},
    };
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        char name[16];
        // Lines whose first field is missing or longer than 15 characters are passed over.
        if (take_field(&c, name, sizeof name) != FIELD_TAKEN) continue;
        for (const line_key& k : keys) {
            // A repeated key is ignored once its flag is set.
            if (strcmp(name, k.key) != 0 || (out->read & k.bit)) continue;
            if (k.bit == STAT_INTERRUPTS) {
                // The total is followed by one figure per interrupt line.
                uint64_t v;
                if (read_u64(&c, &v)) {
                    *k.value = v;
                    out->read |= k.bit;
                }
            } else {
                // Any other key must end after its one number, allowing a trailing '\r'; "ctxt 5
                // 6" is left unread.
                text_cursor whole = c;
                uint64_t v;
                skip_blanks(&whole);
                if (read_u64(&whole, &v)) {
                    skip_blanks(&whole);
                    if (whole.p == whole.end || *whole.p == '\r') {
                        *k.value = v;
                        out->read |= k.bit;
                    }
                }
            }
        }
    }
}

bool read_stat_counts(int proc_fd, char* scratch, size_t cap, stat_counts* out) {
    const long len = read_lines(proc_fd, "stat", scratch, cap);
    parse_stat_counts(scratch, len > 0 ? static_cast<size_t>(len) : 0, out);
    // Tells only whether the file could be read; which figures were found is in out->read.
    return len >= 0;
}
