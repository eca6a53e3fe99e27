// udp_queues: the bytes queued in the kernel for UDP sockets, summed over net/udp and, where IPv6
// is on, net/udp6: the "tx_queue:rx_queue" column (hex) of every socket's line.
#include "sampling/collector_registry.h"
#include "sampling/linux/source_text.h"

namespace {

enum family { QUEUES };

const family_row FAMILIES[] = {
    {"node_udp_queues", "gauge", "Bytes queued in the kernel for UDP sockets, by IP version and direction.",
     {"ip", "queue"}, false},
};

bool hex_digit(char ch, unsigned* d) {
    if (ch >= '0' && ch <= '9') {
        *d = static_cast<unsigned>(ch - '0');
    } else if (ch >= 'A' && ch <= 'F') {
        *d = static_cast<unsigned>(ch - 'A' + 10);
    } else if (ch >= 'a' && ch <= 'f') {
        *d = static_cast<unsigned>(ch - 'a' + 10);
    } else {
        return false;
    }
    return true;
}

// "0000ABCD:00000012": the two queues, each at most 16 hex digits.
bool read_queues(const char* field, uint64_t* tx, uint64_t* rx) {
    uint64_t* into = tx;
    int digits = 0;
    *tx = *rx = 0;
    for (const char* p = field; *p; p++) {
        unsigned d;
        if (*p == ':' && into == tx && digits > 0) {
            into = rx;
            digits = 0;
        } else if (hex_digit(*p, &d) && digits < 16) {
            *into = *into * 16 + d;
            digits++;
        } else {
            return false;
        }
    }
    return into == rx && digits > 0;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The header line, then one line per socket: "sl local rem st tx:rx ...". A line that does not
// have the column makes the file unreadable: its sums would be wrong.
bool parse_udp_of(const char* text, size_t len, const char* ip, series_sink* out) {
    uint64_t tx = 0, rx = 0;
    if (len == 0) return false;
    text_cursor all{text, text + len};
    for (bool more = next_line(&all); more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        char field[48];
        for (int i = 0; i < 4; i++) skip_field(&c);
        uint64_t t, r;
        if (take_field(&c, field, sizeof field) != FIELD_TAKEN || !read_queues(field, &t, &r)) return false;
        tx = saturating_add(tx, t);
        rx = saturating_add(rx, r);
    }
    put_count(out, QUEUES, rx, {ip, "rx"});
    put_count(out, QUEUES, tx, {ip, "tx"});
    return true;
}

bool parse_udp(const char* text, size_t len, series_sink* out) { return parse_udp_of(text, len, "v4", out); }
bool parse_udp6(const char* text, size_t len, series_sink* out) { return parse_udp_of(text, len, "v6", out); }

const source_row SOURCES[] = {
    {FROM_PROC, "net/udp", 1 << 20, SOURCE_REQUIRED, parse_udp},
    {FROM_PROC, "net/udp6", 1 << 20, SOURCE_COMPANION, parse_udp6},
};

}  // namespace

extern constexpr collector_def udp_queues_collector = {SOURCES, count_of(SOURCES), nullptr, FAMILIES, count_of(FAMILIES)};
