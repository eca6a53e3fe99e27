#pragma once
// The registered collectors' parsers over their files' text: a source found by its collector's
// name and its path, its series written as exposition lines ("name{label=\"v\"} value") in the
// order the parser put them, so that a case states its whole answer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "../case_name.h"
#include "sampling/collector_registry.h"

inline const registered_collector* collector_named(const char* name, int* index) {
    int count = 0;
    const registered_collector* all = registered_collectors(&count);
    for (int i = 0; i < count; i++) {
        if (strcmp(all[i].name, name) == 0) {
            *index = i;
            return &all[i];
        }
    }
    ADD_FAILURE() << "no collector " << name;
    return nullptr;
}

// The lines of the table's rows, in their order.
inline std::string rendered(const series_table& t, const collector_def& def) {
    std::string out;
    for (int i = 0; i < t.count; i++) {
        const series_row& s = t.rows[i];
        const family_row& f = def.families[s.family];
        out += f.name;
        if (f.keyed) out += pool_text(t, s.key);
        for (int l = 0; l < MAX_FAMILY_LABELS && f.labels[l]; l++) {
            out += (l == 0 ? "{" : ",");
            out += std::string(f.labels[l]) + "=\"" + pool_text(t, s.label[l]) + "\"";
        }
        if (f.labels[0]) out += "}";
        char value[32];
        if (s.integer) {
            snprintf(value, sizeof value, " %llu\n", static_cast<unsigned long long>(s.count));
        } else {
            snprintf(value, sizeof value, " %.15g\n", s.value);
        }
        out += value;
    }
    return out;
}

// A fresh table and a sink into it for collector `def` at `index`.
struct collector_sink {
    std::unique_ptr<series_table> table{new series_table};
    series_sink sink;
    collector_sink(const collector_def& def, int index) {
        clear_series(table.get());
        sink = {table.get(), static_cast<uint16_t>(index), def.families, def.family_count};
    }
};

struct SourceCase {
    const char* what;
    const char* collector;
    const char* path;
    std::string text;
    bool gave;             // the parser's answer: the file gave its figures
    std::string expected;  // its series, rendered
};

inline void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

inline std::string source_case_name(const testing::TestParamInfo<SourceCase>& info) {
    return case_name(info.index, info.param.what);
}

class CollectorSource : public testing::TestWithParam<SourceCase> {};
