// netstat: the kernel's protocol counters that the usual dashboards chart, from net/netstat and
// net/snmp (pairs of lines, "Proto: names" then "Proto: values") and, where IPv6 is on, net/snmp6
// (one "Ip6InOctets value" per line). Each counter is a family of its own,
// node_netstat_<Proto>_<Field>, for the fields of KEPT only: the kernel has hundreds.
#include <stdio.h>
#include <string.h>

#include "sampling/collector_registry.h"
#include "sampling/linux/source_text.h"

namespace {

enum family { COUNTER };

const family_row FAMILIES[] = {
    {"node_netstat_", "untyped", "The kernel's network counter ", {}, true},
};

// A protocol (exactly, or "*" for any) and a field (exactly, or a prefix ending in "*").
struct kept_field {
    const char* proto;
    const char* field;
};

const kept_field KEPT[] = {
    {"*", "InErrors"},          {"*", "InErrs"},          {"Ip", "Forwarding"},         {"Ip6", "InOctets"},
    {"Ip6", "OutOctets"},       {"IpExt", "InOctets"},    {"IpExt", "OutOctets"},       {"Icmp", "InMsgs"},
    {"Icmp", "OutMsgs"},        {"Icmp6", "InMsgs"},      {"Icmp6", "OutMsgs"},         {"TcpExt", "Listen*"},
    {"TcpExt", "Syncookies*"},  {"TcpExt", "TCPSynRetrans"}, {"TcpExt", "TCPTimeouts"}, {"Tcp", "ActiveOpens"},
    {"Tcp", "InSegs"},          {"Tcp", "OutSegs"},       {"Tcp", "OutRsts"},           {"Tcp", "PassiveOpens"},
    {"Tcp", "RetransSegs"},     {"Tcp", "CurrEstab"},     {"Udp", "InDatagrams"},       {"Udp", "OutDatagrams"},
    {"Udp", "NoPorts"},         {"Udp", "RcvbufErrors"},  {"Udp", "SndbufErrors"},      {"Udp6", "InDatagrams"},
    {"Udp6", "OutDatagrams"},   {"Udp6", "NoPorts"},      {"Udp6", "RcvbufErrors"},     {"Udp6", "SndbufErrors"},
};

bool kept(const char* proto, const char* field) {
    for (const kept_field& k : KEPT) {
        if (strcmp(k.proto, "*") != 0 && strcmp(k.proto, proto) != 0) continue;
        const size_t n = strlen(k.field);
        const bool prefix = k.field[n - 1] == '*';
        if (prefix ? strncmp(k.field, field, n - 1) == 0 && field[n - 1] != '\0' : strcmp(k.field, field) == 0) {
            return true;
        }
    }
    return false;
}

void put_kept(series_sink* out, const char* proto, const char* field, uint64_t value) {
    if (!kept(proto, field)) return;
    char key[96];
    if (snprintf(key, sizeof key, "%s_%s", proto, field) < static_cast<int>(sizeof key)) {
        put_keyed_count(out, COUNTER, key, value);
    }
}

// "netstat" and "snmp": each "Proto:" line of names is followed by its line of values. A names line
// without its values, or values that are no counter (a negative limit such as Tcp's MaxConn), give
// nothing; the lines the text has give what they hold.
bool parse_paired_lines(const char* text, size_t len, series_sink* out) {
    bool any = false;
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor names = line_of(all);
        char proto[32];
        if (take_field(&names, proto, sizeof proto) != FIELD_TAKEN) continue;
        text_cursor next = all;
        if (!next_line(&next)) break;
        text_cursor values = line_of(next);
        char proto2[32];
        if (take_field(&values, proto2, sizeof proto2) != FIELD_TAKEN || strcmp(proto, proto2) != 0) continue;
        const size_t n = strlen(proto);
        if (n < 2 || proto[n - 1] != ':') continue;
        proto[n - 1] = '\0';
        for (;;) {
            char field[64];
            if (take_field(&names, field, sizeof field) != FIELD_TAKEN) break;
            uint64_t v;
            if (!read_u64(&values, &v)) {
                skip_field(&values);
                continue;
            }
            put_kept(out, proto, field, v);
        }
        any = true;
        all = next;  // past the values line
    }
    return any;
}

// "snmp6": "Ip6InOctets value"; the protocol is the name up to its "6".
bool parse_snmp6(const char* text, size_t len, series_sink* out) {
    bool any = false;
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        char name[64];
        uint64_t v;
        if (take_field(&c, name, sizeof name) != FIELD_TAKEN || !read_u64(&c, &v)) continue;
        char* six = strchr(name, '6');
        if (!six || six[1] == '\0') continue;
        char proto[32];
        const size_t n = static_cast<size_t>(six - name) + 1;
        if (n >= sizeof proto) continue;
        memcpy(proto, name, n);
        proto[n] = '\0';
        put_kept(out, proto, six + 1, v);
        any = true;
    }
    return any;
}

const source_row SOURCES[] = {
    {FROM_PROC, "net/netstat", 65536, SOURCE_REQUIRED, parse_paired_lines},
    {FROM_PROC, "net/snmp", 65536, SOURCE_REQUIRED, parse_paired_lines},
    {FROM_PROC, "net/snmp6", 65536, SOURCE_COMPANION, parse_snmp6},
};

}  // namespace

extern constexpr collector_def netstat_collector = {SOURCES, count_of(SOURCES), nullptr, FAMILIES, count_of(FAMILIES)};
