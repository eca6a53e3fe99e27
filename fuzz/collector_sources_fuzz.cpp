// Every registered collector's file parsers over one fuzzed text. The first byte picks the
// source (by its place among all collectors' sources), the rest is the file's text. Whatever it
// holds, the parser stays within the text, and every row it puts names a family of its collector
// with one label value per label name, each a string within the table's pool.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "sampling/collector_registry.h"

namespace {

struct picked {
    const collector_def* def;
    int index;
    const source_row* source;
};

std::vector<picked> all_sources() {
    std::vector<picked> out;
    int count = 0;
    const registered_collector* collectors = registered_collectors(&count);
    for (int c = 0; c < count; c++) {
        for (int s = 0; s < collectors[c].def->source_count; s++) {
            out.push_back({collectors[c].def, c, &collectors[c].def->sources[s]});
        }
    }
    return out;
}

void check_rows(const series_table& t, const picked& p) {
    if (t.count < 0 || t.count > MAX_SERIES || t.pool_used > SERIES_POOL) abort();
    for (int i = 0; i < t.count; i++) {
        const series_row& row = t.rows[i];
        if (row.collector != p.index || row.family >= p.def->family_count) abort();
        const family_row& f = p.def->families[row.family];
        for (int l = 0; l < MAX_FAMILY_LABELS && f.labels[l]; l++) {
            if (row.label[l] >= t.pool_used || !memchr(t.pool + row.label[l], '\0', t.pool_used - row.label[l])) abort();
        }
        if (f.keyed && (row.key >= t.pool_used || !memchr(t.pool + row.key, '\0', t.pool_used - row.key))) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<picked> sources = all_sources();
    static std::unique_ptr<series_table> table(new series_table);
    if (size < 1 || sources.empty()) return 0;
    const picked& p = sources[data[0] % sources.size()];
    // The text in a buffer of its own size, so that a read past its end is caught.
    std::unique_ptr<char[]> text(new char[size - 1 + 1]);
    memcpy(text.get(), data + 1, size - 1);
    text[size - 1] = '\0';
    clear_series(table.get());
    series_sink sink = {table.get(), static_cast<uint16_t>(p.index), p.def->families, p.def->family_count};
    p.source->parse(text.get(), size - 1, &sink);
    check_rows(*table, p);
    return 0;
}
