/*
 * Turns each "name: counters" line of /proc/net/dev into a net_interface row appended to r->nets,
 * skipping lines without a usable name, the loopback, and rows that read no counter, and counting
 * rows past MAX_NET_INTERFACES in r->nets_dropped.
 */
#include "sampling/linux/net_dev.h"

#include <string.h>

#include "sampling/linux/source_text.h"

bool net_excluded(const char* name) { return strcmp(name, "lo") == 0; }

void parse_net_dev(const char* text, size_t len, node_reading* r) {
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        skip_blanks(&c);
        // Interface names hold no colon and no blank; older kernels write no blank after the colon.
        const char* colon = static_cast<const char*>(memchr(c.p, ':', static_cast<size_t>(c.end - c.p)));
        if (!colon || colon == c.p) continue;
        const size_t name_len = static_cast<size_t>(colon - c.p);
        net_interface row;
        memset(&row, 0, sizeof row);
        // The name must leave room for the terminator in the zeroed row, so a name too long is
        // skipped rather than cut; a blank before the colon means the line is not an interface
        // line.
        if (name_len >= sizeof row.name || memchr(c.p, ' ', name_len) || memchr(c.p, '\t', name_len)) continue;
        memcpy(row.name, c.p, name_len);
        if (net_excluded(row.name)) continue;
        c.p = colon + 1;
        int counters = 0;
        while (counters < NET_COUNTERS && read_u64(&c, &row.count[counters])) row.read |= 1u << counters++;
        if (counters == 0) continue;
        if (r->nnets >= MAX_NET_INTERFACES) {
            r->nets_dropped++;
            continue;
        }
        r->nets[r->nnets++] = row;
    }
}
