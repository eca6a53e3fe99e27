// Keeping the 4096 largest of any number of process rows offered one by one.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "case_name.h"
#include "sampling/counters.h"
#include "sampling/ranking.h"

namespace {

// How the rows come: their keys as a function of their place in the listing, and the listing's order.
struct OfferCase {
    const char* what;
    int count;
    double (*cpu)(int i);
    int (*rss)(int i);
    enum { RISING, FALLING, SHUFFLED } order;
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.what; }

std::vector<proc_row> offered_rows(const OfferCase& c) {
    std::vector<proc_row> rows(static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; i++) {
        proc_row& r = rows[static_cast<size_t>(i)];
        memset(&r, 0, sizeof r);
        r.pid = i + 1;
        r.cpu = c.cpu(i);
        r.rss_kb = c.rss(i);
    }
    if (c.order == OfferCase::FALLING) std::reverse(rows.begin(), rows.end());
    if (c.order == OfferCase::SHUFFLED) std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
    return rows;
}

class KeepLargest : public testing::TestWithParam<OfferCase> {};

// The kept rows are exactly the first MAX_PROCS of the whole list in the ranking's order (the
// keys of the border row are compared, since rows alike on both keys may stand in for each other).
TEST_P(KeepLargest, TableHoldsTheFirstRowsOfTheWholeList) {
    const OfferCase& c = GetParam();
    const std::vector<proc_row> rows = offered_rows(c);
    for (bool by_mem : {false, true}) {
        std::unique_ptr<sys_snapshot> snap(new sys_snapshot);
        memset(snap.get(), 0, sizeof *snap);
        std::unique_ptr<node_counters> counters(new node_counters);
        clear_counters(counters.get());
        for (const proc_row& r : rows) {
            keep_process(snap.get(), r, by_mem);
            counter_proc_row k;
            memset(&k, 0, sizeof k);
            k.pid = r.pid;
            k.cpu_seconds = r.cpu;
            k.resident_bytes = r.rss_kb;
            keep_counter_process(counters.get(), k, by_mem);
        }
        const int expect_count = std::min(c.count, MAX_PROCS);
        ASSERT_EQ(snap->proc_count, expect_count);
        ASSERT_EQ(counters->proc_rows, expect_count);

        std::vector<proc_row> sorted = rows;
        int (*const cmp)(const void*, const void*) = by_mem ? proc_cmp_mem : proc_cmp_cpu;
        std::stable_sort(sorted.begin(), sorted.end(), [cmp](const proc_row& a, const proc_row& b) { return cmp(&a, &b) < 0; });
        const int shown = rank_processes(snap.get(), by_mem, MAX_PROCS);
        ASSERT_EQ(shown, expect_count);
        ASSERT_EQ(rank_counter_processes(counters.get(), by_mem, MAX_PROCS), expect_count);
        std::set<int> pids;
        for (int i = 0; i < shown; i++) {
            const proc_row& got = snap->processes[i];
            pids.insert(got.pid);
            ASSERT_EQ(cmp(&got, &sorted[static_cast<size_t>(i)]), 0) << "row " << i << " by_mem " << by_mem;
            ASSERT_EQ(counters->processes[i].cpu_seconds, sorted[static_cast<size_t>(i)].cpu) << i;
            ASSERT_EQ(counters->processes[i].resident_bytes, sorted[static_cast<size_t>(i)].rss_kb) << i;
        }
        EXPECT_EQ(pids.size(), static_cast<size_t>(expect_count)) << "no row kept twice";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeepLargest,
    testing::Values(
        OfferCase{"fewer_than_the_table", 300, [](int i) { return i * 0.5; }, [](int i) { return 1000 - i; }, OfferCase::SHUFFLED},
        OfferCase{"exactly_the_table", MAX_PROCS, [](int i) { return (i % 13) * 1.0; }, [](int i) { return i; }, OfferCase::SHUFFLED},
        OfferCase{"largest_listed_last", 10000, [](int i) { return i / 100.0; }, [](int i) { return i; }, OfferCase::RISING},
        OfferCase{"largest_listed_first", 10000, [](int i) { return i / 100.0; }, [](int i) { return i; }, OfferCase::FALLING},
        OfferCase{"keys_disagree", 10000, [](int i) { return i / 100.0; }, [](int i) { return 10000 - i; }, OfferCase::SHUFFLED},
        OfferCase{"cpu_ties_decided_by_memory", 10000, [](int i) { return i % 2 ? 5.0 : 0.0; }, [](int i) { return i * 7 % 10007; },
                  OfferCase::SHUFFLED},
        OfferCase{"all_alike_but_one_last", 5000, [](int i) { return i == 4999 ? 50.0 : 0.0; }, [](int i) { return i == 4998 ? 9 : 4; },
                  OfferCase::RISING},
        OfferCase{"every_row_alike", 5000, [](int) { return 0.0; }, [](int) { return 0; }, OfferCase::RISING}),
    [](const testing::TestParamInfo<OfferCase>& p) { return case_name(p.index, p.param.what); });

}  // namespace
