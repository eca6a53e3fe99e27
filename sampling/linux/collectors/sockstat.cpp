// sockstat: the sockets in use by protocol, from net/sockstat and, where IPv6 is on, net/sockstat6.
// Each "PROTO: key value ..." pair is a family of its own, node_sockstat_PROTO_key; a "mem" figure
// (pages) is also given in bytes, as PROTO_mem_bytes. "sockets: used" is node_sockstat_sockets_used.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sampling/collector_registry.h"
#include "sampling/linux/source_text.h"

namespace {

enum family { FIGURE };

const family_row FAMILIES[] = {
    {"node_sockstat_", "gauge", "The kernel's socket figure ", {}, true},
};

// The text of "sockstat" or "sockstat6" with pages of `page_bytes`; true when it held a figure.
bool parse_sockstat_pages(const char* text, size_t len, uint64_t page_bytes, series_sink* out) {
    bool any = false;
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        char proto[32];
        if (take_field(&c, proto, sizeof proto) != FIELD_TAKEN) continue;
        const size_t n = strlen(proto);
        if (n < 2 || proto[n - 1] != ':') continue;
        proto[n - 1] = '\0';
        for (;;) {
            char key[32];
            uint64_t v;
            if (take_field(&c, key, sizeof key) != FIELD_TAKEN || !read_u64(&c, &v)) break;
            char name[72];
            snprintf(name, sizeof name, "%s_%s", proto, key);
            any = put_keyed_count(out, FIGURE, name, v) || any;
            if (strcmp(key, "mem") == 0 && v <= UINT64_MAX / page_bytes) {
                snprintf(name, sizeof name, "%s_mem_bytes", proto);
                put_keyed_count(out, FIGURE, name, v * page_bytes);
            }
        }
    }
    return any;
}

bool parse_sockstat(const char* text, size_t len, series_sink* out) {
    return parse_sockstat_pages(text, len, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)), out);
}

const source_row SOURCES[] = {
    {FROM_PROC, "net/sockstat", 4096, SOURCE_REQUIRED, parse_sockstat},
    {FROM_PROC, "net/sockstat6", 4096, SOURCE_COMPANION, parse_sockstat},
};

}  // namespace

extern constexpr collector_def sockstat_collector = {SOURCES, count_of(SOURCES), nullptr, FAMILIES, count_of(FAMILIES)};
