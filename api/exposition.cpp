#include "api/exposition.h"

#include <stdio.h>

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

void write_exposition(const node_reading* r, int shown) {
    int count;
    const exposition_family* families = exposition_families(&count);
    for (int i = 0; i < count; i++) {
        family_out out = {&families[i], false};
        families[i].series(*r, shown, families[i], &out);
    }
}

void prometheus_metrics(bool sort_by_mem, int top) {
    // Static storage, as the sample record: far too large for the stack, never on the heap.
    static node_reading reading;
    read_node(&reading, top > 0, sort_by_mem);
    const int shown = rank_rows(reading.processes, reading.proc_rows, sort_by_mem, top);
    exposition_header();
    write_exposition(&reading, shown);
}
