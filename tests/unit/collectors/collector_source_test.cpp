// The registered collectors' file parsers, each file's odd cases a table in its collector's test.
#include "collector_cases.h"

#include "../capture.h"
#include "api/exposition.h"

TEST_P(CollectorSource, GivesItsSeriesOnly) {
    const SourceCase& c = GetParam();
    int index = 0;
    const registered_collector* rc = collector_named(c.collector, &index);
    ASSERT_TRUE(rc);
    const source_row* source = nullptr;
    for (int i = 0; i < rc->def->source_count; i++) {
        if (strcmp(rc->def->sources[i].path, c.path) == 0) source = &rc->def->sources[i];
    }
    ASSERT_TRUE(source) << c.collector << " reads no " << c.path;
    collector_sink out(*rc->def, index);
    EXPECT_EQ(source->parse(c.text.data(), c.text.size(), &out.sink), c.gave);
    EXPECT_EQ(rendered(*out.table, *rc->def), c.expected);
    EXPECT_EQ(out.table->dropped, 0);
}

// Every registered collector's families keep the format's conventions, and its label names are
// those its rows are written under: a row's label count is checked against them when it is put.
TEST(RegisteredCollectors, FamiliesNamedAsTheFormatWants) {
    int count = 0;
    const registered_collector* all = registered_collectors(&count);
    ASSERT_GT(count, 0);
    for (int c = 0; c < count; c++) {
        const collector_def& def = *all[c].def;
        EXPECT_TRUE(def.source_count > 0 || def.read) << all[c].name;
        for (int f = 0; f < def.family_count; f++) {
            const family_row& fam = def.families[f];
            const std::string name = fam.name;
            const std::string type = fam.type;
            EXPECT_TRUE(type == "gauge" || type == "counter" || type == "untyped") << name;
            if (!fam.keyed) {
                EXPECT_EQ(type == "counter", name.size() > 6 && name.substr(name.size() - 6) == "_total") << name;
            }
            EXPECT_TRUE(fam.help[0]) << name;
            for (int g = 0; g < f; g++) EXPECT_NE(name, def.families[g].name) << "twice";
        }
    }
}

// A row must hold what its family writes: the wrong number of label values, a keyed series in a
// family that is not keyed, or a family the collector does not have is dropped and counted.
TEST(RegisteredCollectors, RowsOnlyOfTheirFamilyShape) {
    const family_row families[] = {
        {"x_plain", "gauge", "h", {}, false},
        {"x_labelled", "gauge", "h", {"device"}, false},
        {"x_", "untyped", "h", {}, true},
    };
    std::unique_ptr<series_table> t(new series_table);
    clear_series(t.get());
    series_sink sink = {t.get(), 0, families, 3};
    EXPECT_TRUE(put_count(&sink, 0, 1));
    EXPECT_FALSE(put_count(&sink, 0, 1, {"eth0"}));
    EXPECT_FALSE(put_count(&sink, 1, 1));
    EXPECT_TRUE(put_count(&sink, 1, 1, {"eth0"}));
    EXPECT_FALSE(put_keyed_count(&sink, 0, "k", 1));
    EXPECT_FALSE(put_count(&sink, 2, 1));
    EXPECT_TRUE(put_keyed_count(&sink, 2, "k", 1));
    EXPECT_FALSE(put_count(&sink, 3, 1));
    EXPECT_EQ(t->count, 3);
    EXPECT_EQ(t->dropped, 5);
}

// A full table drops what does not fit, whole, and counts it; its label pool too.
TEST(RegisteredCollectors, AFullTableDropsAndCounts) {
    const family_row families[] = {{"x", "gauge", "h", {"device"}, false}};
    std::unique_ptr<series_table> t(new series_table);
    clear_series(t.get());
    series_sink sink = {t.get(), 2, families, 1};
    const std::string long_name(60000, 'n');
    int put = 0;
    for (int i = 0; i < 10; i++) put += put_count(&sink, 0, 1, {long_name.c_str()});
    EXPECT_EQ(put, static_cast<int>(SERIES_POOL / (long_name.size() + 1)));
    EXPECT_EQ(t->dropped, 10 - put);
    clear_series(t.get());
    for (int i = 0; i < MAX_SERIES + 5; i++) put_count(&sink, 0, 1, {"eth0"});
    EXPECT_EQ(t->dropped, 5);
    EXPECT_EQ(t->dropped_of[2], 5) << "counted for its collector";
    EXPECT_EQ(t->count, MAX_SERIES);
    for (int i = 0; i < t->count; i++) EXPECT_LT(t->rows[i].label[0], SERIES_POOL);
}

// What a collector's table had no room for is said in the scrape, under the collector's name.
TEST(RegisteredCollectors, SeriesLeftOutAreCounted) {
    std::unique_ptr<node_reading> r(new node_reading);
    memset(r.get(), 0, sizeof *r);
    strcpy(r->platform, "linux");
    int index = 0;
    ASSERT_TRUE(collector_named("netclass", &index));
    r->series.dropped_of[index] = 7;
    const std::string text = captured_stdout([&] { write_exposition(r.get(), 0); });
    EXPECT_NE(text.find("\nravlen_scrape_items_left_out{collector=\"netclass\"} 7\n"), std::string::npos) << text;
}
