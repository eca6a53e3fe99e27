// arp: the neighbour table's IPv4 entries per device, from net/arp (a header line, then one line
// per entry with its device last).
#include <string.h>

#include "sampling/collector_registry.h"
#include "sampling/linux/source_text.h"

namespace {

enum family { ENTRIES };

const family_row FAMILIES[] = {
    {"node_arp_entries", "gauge", "Entries of the ARP table, by device.", {"device"}, false},
};

constexpr int MAX_ARP_DEVICES = 128;
constexpr size_t DEVICE_CAP = 16;  // the kernel's names are at most 15 bytes

struct device_count {
    char name[DEVICE_CAP];
    uint64_t entries;
};

bool parse_arp(const char* text, size_t len, series_sink* out) {
    static device_count devices[MAX_ARP_DEVICES];  // static: a CGI server may give a small stack
    int count = 0;
    text_cursor all{text, text + len};
    if (len == 0) return false;
    for (bool more = next_line(&all); more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        for (int i = 0; i < 5; i++) skip_field(&c);
        char name[DEVICE_CAP];
        if (take_field(&c, name, sizeof name) != FIELD_TAKEN) continue;
        int i = 0;
        while (i < count && strcmp(devices[i].name, name) != 0) i++;
        if (i == count) {
            if (count == MAX_ARP_DEVICES) continue;
            memcpy(devices[count].name, name, sizeof name);
            devices[count++].entries = 0;
        }
        devices[i].entries++;
    }
    for (int i = 0; i < count; i++) put_count(out, ENTRIES, devices[i].entries, {devices[i].name});
    return true;
}

const source_row SOURCES[] = {
    {FROM_PROC, "net/arp", 1 << 20, SOURCE_REQUIRED, parse_arp},
};

}  // namespace

extern constexpr collector_def arp_collector = {SOURCES, count_of(SOURCES), nullptr, FAMILIES, count_of(FAMILIES)};
