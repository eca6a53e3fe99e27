#include "sampling/reading.h"

#include <stddef.h>
#include <string.h>

void clear_reading(node_reading* r) {
    // The tables of interfaces, mounts and processes are most of the record; their rows are
    // written before they are read, so only their counts are cleared.
    memset(r, 0, offsetof(node_reading, nets));
    r->mounts.count = 0;
    r->mounts.dropped = 0;
    r->mounts.too_long = 0;
    clear_series(&r->series);
    strcpy(r->platform, PLATFORM_NAME);
}

namespace {

// Each collector with the name it is reported under, in the order of the enumeration: the
// compiler checks that every collector has its row and that the rows keep that order.
struct collector_row {
    collector id;
    const char* name;
};

constexpr collector_row COLLECTOR_NAMES[] = {
    {COLLECT_CPU, "cpu"},           {COLLECT_STAT, "stat"},          {COLLECT_MEMINFO, "meminfo"},
    {COLLECT_LOADAVG, "loadavg"},   {COLLECT_FILESYSTEM, "filesystem"}, {COLLECT_DISKSTATS, "diskstats"},
    {COLLECT_NETDEV, "netdev"},     {COLLECT_PRESSURE, "pressure"},  {COLLECT_VMSTAT, "vmstat"},
    {COLLECT_FILEFD, "filefd"},     {COLLECT_CONNTRACK, "conntrack"}, {COLLECT_TIME, "time"},
    {COLLECT_UNAME, "uname"},       {COLLECT_OS, "os"},              {COLLECT_PROCESSES, "processes"},
};

constexpr bool every_collector_in_order() {
    int i = 0;
    for (const collector_row& row : COLLECTOR_NAMES) {
        if (row.id != i++) return false;
    }
    return i == COLLECTORS;
}
static_assert(every_collector_in_order(), "COLLECTOR_NAMES needs one row per collector, in the enumeration's order");

}  // namespace

const char* collector_name(collector c) { return c < COLLECTORS ? COLLECTOR_NAMES[c].name : ""; }

static const char* const OS_KEYS[OS_FIELDS] = {"BUILD_ID",   "ID",      "ID_LIKE",          "IMAGE_ID",
                                               "IMAGE_VERSION", "NAME", "PRETTY_NAME",      "VARIANT",
                                               "VARIANT_ID", "VERSION", "VERSION_CODENAME", "VERSION_ID"};
static const char* const OS_LABELS[OS_FIELDS] = {"build_id",   "id",      "id_like",          "image_id",
                                                 "image_version", "name", "pretty_name",      "variant",
                                                 "variant_id", "version", "version_codename", "version_id"};

const char* os_field_key(os_field f) { return f >= 0 && f < OS_FIELDS ? OS_KEYS[f] : ""; }
const char* os_field_label(os_field f) { return f >= 0 && f < OS_FIELDS ? OS_LABELS[f] : ""; }
