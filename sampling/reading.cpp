#include "sampling/reading.h"

#include <stddef.h>
#include <string.h>

void clear_reading(node_reading* r) {
    // The process table is most of the record; its rows are written before they are read.
    memset(r, 0, offsetof(node_reading, series));
    clear_series(&r->series);
    strcpy(r->platform, PLATFORM_NAME);
}

const char* collector_name(collector c) {
    static const char* const names[COLLECTORS] = {"cpu",     "stat",      "meminfo",  "loadavg", "filesystem",
                                                  "diskstats", "netdev",  "pressure", "vmstat",  "filefd",
                                                  "conntrack", "time",    "uname",    "os",
                                                  "processes"};
    return c < COLLECTORS ? names[c] : "";
}

static const char* const OS_KEYS[OS_FIELDS] = {"BUILD_ID",   "ID",      "ID_LIKE",          "IMAGE_ID",
                                               "IMAGE_VERSION", "NAME", "PRETTY_NAME",      "VARIANT",
                                               "VARIANT_ID", "VERSION", "VERSION_CODENAME", "VERSION_ID"};
static const char* const OS_LABELS[OS_FIELDS] = {"build_id",   "id",      "id_like",          "image_id",
                                                 "image_version", "name", "pretty_name",      "variant",
                                                 "variant_id", "version", "version_codename", "version_id"};

const char* os_field_key(os_field f) { return f >= 0 && f < OS_FIELDS ? OS_KEYS[f] : ""; }
const char* os_field_label(os_field f) { return f >= 0 && f < OS_FIELDS ? OS_LABELS[f] : ""; }
