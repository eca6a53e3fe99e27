// softnet: each CPU's packet processing, from net/softnet_stat: one line per CPU in order, hex
// columns of which the first three (processed, dropped, out of quota) are in every kernel.
#include <stdio.h>

#include "sampling/collector_registry.h"
#include "sampling/linux/source_text.h"

namespace {

// Each enumerator is the family its figure is put under, matching the FAMILIES row at the same
// position, so the two lists keep one order.
enum family { PROCESSED, DROPPED, SQUEEZED };

const family_row FAMILIES[] = {
    {"node_softnet_processed_total", "counter", "Packets the CPU's network softirq processed.", {"cpu"}, false},
    {"node_softnet_dropped_total", "counter", "Packets dropped because the CPU's backlog was full.", {"cpu"}, false},
    {"node_softnet_times_squeezed_total", "counter",
     "Times the CPU's network softirq ran out of its quota with work left.", {"cpu"}, false},
};

// A hex column of at most 16 digits.
bool read_hex(text_cursor* c, uint64_t* value) {
    // Only lowercase hex is read: an uppercase or other character ends the digits, and the check
    // below then refuses the column unless the text ends there or a space or line feed follows.
    skip_blanks(c);
    uint64_t v = 0;
    int digits = 0;
    for (; c->p < c->end && digits <= 16; c->p++, digits++) {
        const char ch = *c->p;
        const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
        if (d < 0) break;
        v = v * 16 + static_cast<unsigned>(d);
    }
    // The loop lets a 17th digit in so that digits reaches 17 and the column is refused; "0000001a
    // 0" reads 26 and stops at the space.
    if (digits == 0 || digits > 16 || (c->p < c->end && *c->p != ' ' && *c->p != '\n')) return false;
    *value = v;
    return true;
}

bool parse_softnet(const char* text, size_t len, series_sink* out) {
    int cpu = 0;
    text_cursor all{text, text + len};
    // The cpu label is the line's position from 0, not a number from the text; a line short of
    // three readable columns makes the whole file false, even after earlier CPUs were put.
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        uint64_t v[3];
        if (!read_hex(&c, &v[0]) || !read_hex(&c, &v[1]) || !read_hex(&c, &v[2])) return false;
        char label[16];
        snprintf(label, sizeof label, "%d", cpu++);
        put_count(out, PROCESSED, v[0], {label});
        put_count(out, DROPPED, v[1], {label});
        put_count(out, SQUEEZED, v[2], {label});
    }
    // Empty text puts nothing and is false.
    return cpu > 0;
}

const source_row SOURCES[] = {
    {FROM_PROC, "net/softnet_stat", 65536, SOURCE_REQUIRED, parse_softnet},
};

}  // namespace

extern constexpr collector_def softnet_collector = {SOURCES, count_of(SOURCES), nullptr, FAMILIES, count_of(FAMILIES)};
