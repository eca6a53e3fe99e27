// Keeping the 4096 largest of any number of process rows offered one by one.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "case_name.h"
#include "ranked_pids.h"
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

// The table ranked holds exactly the first MAX_PROCS rows of the whole list ranked, whatever the
// order the rows were offered in: ties go by pid, so even rows alike on both keys are determined.
TEST_P(KeepLargest, TableHoldsTheFirstRowsOfTheWholeList) {
    const OfferCase& c = GetParam();
    const std::vector<proc_row> rows = offered_rows(c);
    for (bool by_mem : {false, true}) {
        std::unique_ptr<proc_row[]> table(new proc_row[MAX_PROCS]);
        int32_t n = 0;
        for (const proc_row& r : rows) keep_row(table.get(), &n, r, by_mem);
        const int expect_count = std::min(c.count, MAX_PROCS);
        ASSERT_EQ(n, expect_count);
        ASSERT_EQ(rank_rows(table.get(), n, by_mem, MAX_PROCS), expect_count);
        EXPECT_EQ(pids_of(table.get(), n), ranked_pids(rows, by_mem, static_cast<size_t>(expect_count)))
            << "by_mem " << by_mem;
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
        OfferCase{"every_row_alike_lowest_pids_stay", 5000, [](int) { return 0.0; }, [](int) { return 0; }, OfferCase::FALLING},
        OfferCase{"ties_at_the_border_shuffled", 10000, [](int i) { return i < 4000 ? 9.0 : 1.0; }, [](int) { return 7; },
                  OfferCase::SHUFFLED}),
    [](const testing::TestParamInfo<OfferCase>& p) { return case_name(p.index, p.param.what); });

}  // namespace
