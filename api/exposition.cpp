/*
 * Writes metric lines of the text exposition to standard output. series_start prints a family's
 * HELP and TYPE lines before its first series only, then the name. series_labels or
 * series_named_labels add the braces and label pairs, and series_value or series_count end the
 * line. write_exposition gives each family row of the platform a fresh family_out, so a family
 * whose writer emits nothing leaves no lines at all.
 */
#include "api/exposition.h"

#include <stdio.h>
#include <string.h>

#include "api/exposition_family.h"
#include "cgi/exposition_text.h"
#include "cgi/response.h"
#include "sampling/ranking.h"

void series_start(family_out* out) {
    const exposition_family& f = *out->family;
    if (!out->started) {
        // Once per family, over 200 of them a scrape: plain puts rather than a format to parse.
        const char* const parts[] = {"# HELP ", f.name, " ", f.help, "\n# TYPE ", f.name, " ", f.type, "\n"};
        for (const char* part : parts) fputs(part, stdout);
    }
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

namespace {

void label_pair(const char* name, size_t name_len, const char* value, bool first) {
    putchar(first ? '{' : ',');
    fwrite(name, 1, name_len, stdout);
    putchar('=');
    label_value_str(value);
}

}  // namespace

void series_labels(const family_out* out, const char* const* values, int count) {
    const char* name = out->family->labels;
    // Label names come from the family's comma-separated list, and the walk stops at whichever
    // ends first, the values or the names; with labels "cpu,mode" and a count of 3, only two pairs
    // are written.
    for (int i = 0; i < count && *name; i++) {
        const char* comma = strchr(name, ',');
        const size_t len = comma ? static_cast<size_t>(comma - name) : strlen(name);
        label_pair(name, len, values[i], i == 0);
        name += comma ? len + 1 : len;
    }
    // A family with no label names opened no brace, so none is closed.
    if (count > 0 && out->family->labels[0]) putchar('}');
}

void series_named_labels(const char* const* names, const char* const* values, int count) {
    for (int i = 0; i < count; i++) label_pair(names[i], strlen(names[i]), values[i], i == 0);
    if (count > 0) putchar('}');
}

void keyed_series(const exposition_family& f, const char* name, const char* help, double value) {
    // A copy with a fresh, unstarted family_out, so each key gets its own HELP and TYPE lines
    // under its own name.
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
