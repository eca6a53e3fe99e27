/*
 * Picks the paging, swapping, page-fault and OOM-kill counters out of /proc/vmstat text, keeping a
 * line only when its name passes vmstat_kept and an unsigned value follows.
 */
#include "sampling/linux/vmstat.h"

#include <string.h>

#include "sampling/linux/source_text.h"

bool vmstat_kept(const char* name) {
    static const char* const prefixes[] = {"oom_kill", "pgpg", "pswp"};
    for (const char* prefix : prefixes) {
        if (strncmp(name, prefix, strlen(prefix)) == 0) return true;
    }
    // Matches names like "pgmajfault": "pg" first, then "fault" anywhere after it.
    return strncmp(name, "pg", 2) == 0 && strstr(name + 2, "fault") != nullptr;
}

void parse_vmstat(const char* text, size_t len, vmstat_figures* out) {
    out->count = 0;
    out->dropped = 0;
    text_cursor all{text, text + len};
    // An empty text runs no pass; otherwise the first line is handled before next_line advances.
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        char name[VMSTAT_NAME_CAP];
        uint64_t value;
        if (take_field(&c, name, sizeof name) != FIELD_TAKEN || !vmstat_kept(name) || !read_u64(&c, &value)) continue;
        // Kept fields past the cap are only counted.
        if (out->count == MAX_VMSTAT_FIELDS) {
            out->dropped++;
            continue;
        }
        vmstat_field& f = out->fields[out->count++];
        memcpy(f.name, name, sizeof name);
        f.value = value;
    }
}
