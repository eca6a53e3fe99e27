#include "sampling/linux/net_dev.h"

#include <string.h>

#include "sampling/linux/source_text.h"

bool net_excluded(const char* name) { return strcmp(name, "lo") == 0; }

void parse_net_dev(const char* text, size_t len, net_table* out) {
    out->count = 0;
    out->dropped = 0;
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        skip_blanks(&c);
        // Interface names hold no colon and no blank; older kernels write no blank after the colon.
        const char* colon = static_cast<const char*>(memchr(c.p, ':', static_cast<size_t>(c.end - c.p)));
        if (!colon || colon == c.p) continue;
        const size_t name_len = static_cast<size_t>(colon - c.p);
        if (name_len >= NET_NAME_CAP || memchr(c.p, ' ', name_len) || memchr(c.p, '\t', name_len)) continue;
        char name[NET_NAME_CAP];
        memcpy(name, c.p, name_len);
        name[name_len] = '\0';
        if (net_excluded(name)) continue;
        c.p = colon + 1;
        uint64_t stat[NET_COLUMNS] = {};
        int columns = 0;
        while (columns < NET_COLUMNS && read_u64(&c, &stat[columns])) columns++;
        if (columns == 0) continue;
        if (out->count == MAX_INTERFACES) {
            out->dropped++;
            continue;
        }
        net_row& row = out->rows[out->count++];
        memcpy(row.name, name, sizeof name);
        row.columns = columns;
        memcpy(row.stat, stat, sizeof stat);
    }
}

bool read_net_dev(int proc_fd, char* scratch, size_t cap, net_table* out) {
    const long len = read_lines(proc_fd, "net/dev", scratch, cap);
    parse_net_dev(scratch, len > 0 ? static_cast<size_t>(len) : 0, out);
    return len >= 0;
}
