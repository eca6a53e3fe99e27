#include "sampling/linux/conntrack.h"

#include "sampling/linux/proc_files.h"
#include "sampling/linux/source_text.h"

bool parse_single_number(const char* text, size_t len, uint64_t* value) {
    text_cursor c{text, text + len};
    uint64_t v;
    if (!read_u64(&c, &v)) return false;
    skip_blanks(&c);
    while (c.p < c.end && (*c.p == '\n' || *c.p == '\r')) c.p++;
    if (c.p != c.end) return false;
    *value = v;
    return true;
}

static bool read_number(int proc_fd, const char* path, uint64_t* value) {
    char text[32];
    const long len = read_small(proc_fd, path, text, sizeof text);
    *value = 0;
    return len > 0 && parse_single_number(text, static_cast<size_t>(len), value);
}

bool read_conntrack(int proc_fd, conntrack_figures* out) {
    out->entries_read = read_number(proc_fd, "sys/net/netfilter/nf_conntrack_count", &out->entries);
    out->limit_read = read_number(proc_fd, "sys/net/netfilter/nf_conntrack_max", &out->limit);
    return out->entries_read && out->limit_read;
}
