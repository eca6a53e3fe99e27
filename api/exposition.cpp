#include "api/exposition.h"

#include <stdio.h>
#include <string.h>

#include "api/exposition_family.h"
#include "cgi/exposition_text.h"
#include "cgi/response.h"
#include "sampling/ranking.h"

void series_start(family_out* out) {
    const exposition_family& f = *out->family;
    if (!out->started) printf("# HELP %s %s\n# TYPE %s %s\n", f.name, f.help, f.name, f.type);
    out->started = true;
    fputs(f.name, stdout);
}

void series_value(double value) {
    putchar(' ');
    sample_value(value);
    putchar('\n');
}

void series_count(uint64_t count) {
    putchar(' ');
    sample_count(count);
    putchar('\n');
}

void series_label(const char* name, const char* value, bool first) {
    printf("%s%s=", first ? "{" : ",", name);
    label_value_str(value);
}

void series_labels_end() { putchar('}'); }

void series_one_label(const char* name, const char* value) {
    series_label(name, value, true);
    series_labels_end();
}

void mount_labels(const char* device, const char* fstype, const char* mountpoint) {
    series_label("device", device, true);
    series_label("fstype", fstype, false);
    series_label("mountpoint", mountpoint, false);
    series_labels_end();
}

void keyed_series(const exposition_family& f, const char* name, const char* help, double value) {
    exposition_family one = f;
    one.name = name;
    one.help = help;
    family_out out = {&one, false};
    series_start(&out);
    series_value(value);
}

void write_exposition(const node_reading* r, int shown) {
    int count;
    const exposition_family* families = exposition_families(&count);
    const bool windows = strcmp(r->platform, "windows") == 0;
    for (int i = 0; i < count; i++) {
        exposition_family row = families[i];
        if (windows) row.series = row.windows_series;
        if (!row.series) continue;
        family_out out = {&row, false};
        row.series(*r, shown, row, &out);
    }
    write_registered_families(*r);
}

void prometheus_metrics(bool sort_by_mem, int top) {
    // Static storage, as the sample record: far too large for the stack, never on the heap.
    static node_reading reading;
    read_node(&reading, top > 0, sort_by_mem);
    const int shown = rank_rows(reading.processes, reading.proc_rows, sort_by_mem, top);
    exposition_header();
    write_exposition(&reading, shown);
}
