/*
 * Parses /proc/diskstats into a disk_table, skipping devices whose names disk_excluded matches by
 * prefix-and-digits patterns. Each line gives a major, minor, name and up to DISK_COLUMNS
 * counters; lines that cannot be read are skipped, and once MAX_DISKS rows are held further rows
 * only raise dropped.
 */
#include "sampling/linux/diskstats.h"

#include <string.h>

#include "sampling/linux/source_text.h"

static bool all_digits(const char* p) {
    if (*p == '\0') return false;
    for (; *p; p++) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

static const char* after_prefix(const char* name, const char* prefix) {
    const size_t n = strlen(prefix);
    return strncmp(name, prefix, n) == 0 ? name + n : nullptr;
}

// Moves past one or more digits; null when there is none.
static const char* past_digits(const char* p) {
    if (*p < '0' || *p > '9') return nullptr;
    while (*p >= '0' && *p <= '9') p++;
    return p;
}

bool disk_excluded(const char* name) {
    static const char* const numbered[] = {"ram", "loop", "fd"};
    for (const char* prefix : numbered) {
        const char* rest = after_prefix(name, prefix);
        if (rest && all_digits(rest)) return true;
    }
    static const char* const lettered[] = {"hd", "sd", "vd", "xvd"};
    for (const char* prefix : lettered) {
        const char* rest = after_prefix(name, prefix);
        // The prefix must be followed by one letter and at least one digit: "sda1" is excluded,
        // while "sda" is kept because all_digits refuses an empty rest.
        if (rest && *rest >= 'a' && *rest <= 'z' && all_digits(rest + 1)) return true;
    }
    // "nvme0n1p2" passes "0", then "n1", then needs "p" and digits, so it is excluded; "nvme0n1"
    // has no "p" and is kept.
    const char* p = after_prefix(name, "nvme");
    if (p) p = past_digits(p);
    if (p && *p == 'n') p = past_digits(p + 1);
    return p && *p == 'p' && all_digits(p + 1);
}

void parse_diskstats(const char* text, size_t len, disk_table* out) {
    out->count = 0;
    out->dropped = 0;
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        uint64_t major = 0, minor = 0;
        char name[DISK_NAME_CAP];
        if (!read_u64(&c, &major) || !read_u64(&c, &minor) || take_field(&c, name, sizeof name) != FIELD_TAKEN) continue;
        // Numbers above 32 bits would not fit the row's fields, so such lines are dropped instead
        // of truncated.
        if (major > UINT32_MAX || minor > UINT32_MAX || disk_excluded(name)) continue;
        uint64_t stat[DISK_COLUMNS] = {};
        int columns = 0;
        while (columns < DISK_COLUMNS && read_u64(&c, &stat[columns])) columns++;
        // A line with fewer than DISK_BASIC_COLUMNS leading numeric columns is skipped, not stored
        // short.
        if (columns < DISK_BASIC_COLUMNS) continue;
        if (out->count == MAX_DISKS) {
            out->dropped++;
            continue;
        }
        disk_row& row = out->rows[out->count++];
        memcpy(row.name, name, sizeof name);
        row.major = static_cast<uint32_t>(major);
        row.minor = static_cast<uint32_t>(minor);
        row.columns = columns;
        memcpy(row.stat, stat, sizeof stat);
    }
}
