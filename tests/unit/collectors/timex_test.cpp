// timex: one answer of adjtimex(2) as its families, in micro- or nanoseconds by STA_NANO.
#include <sys/timex.h>

#include "collector_cases.h"

// Writes one adjtimex answer and the call's return state as the timex families; it returns
// nothing, so each row checks only the rendering.
void timex_series(const struct timex& t, int state, series_sink* out);

namespace {

struct TimexCase {
    const char* what;
    struct timex t;
    // The adjtimex return value, such as TIME_OK or TIME_ERROR, from which node_timex_sync_status
    // is taken.
    int state;
    std::string expected;
};

void PrintTo(const TimexCase& c, std::ostream* os) { *os << c.what; }

class Timex : public testing::TestWithParam<TimexCase> {};

TEST_P(Timex, FiguresInSeconds) {
    int index = 0;
    const registered_collector* rc = collector_named("timex", &index);
    ASSERT_TRUE(rc);
    collector_sink out(*rc->def, index);
    // The answer and state go in separately, so a row can pair any status bits with any return
    // state.
    timex_series(GetParam().t, GetParam().state, &out.sink);
    EXPECT_EQ(rendered(*out.table, *rc->def), GetParam().expected);
}

// Builds an answer whose maxerror, esterror, constant, tick and shift are fixed, so figures() can
// write those lines as constants; stabil copies ppsfreq and the four pps counts share one value.
struct timex answer(long offset, long freq, int status, long jitter, long ppsfreq, long counts, int tai) {
    struct timex t = {};
    t.offset = offset;
    t.freq = freq;
    t.maxerror = 16000000;
    t.esterror = 250;
    t.status = status;
    t.constant = 7;
    t.tick = 10000;
    t.ppsfreq = ppsfreq;
    t.jitter = jitter;
    t.shift = 2;
    t.stabil = ppsfreq;
    t.jitcnt = counts;
    t.calcnt = counts;
    t.errcnt = counts;
    t.stbcnt = counts;
    t.tai = tai;
    return t;
}

// The expected rendering in the writer's order. maxerror 16000000 and esterror 250 are written as
// 16 and 0.00025 seconds, and tick 10000 as 0.01, so these read as microseconds with or without
// STA_NANO. pps_stability repeats pps_freq because answer() copies ppsfreq into stabil.
std::string figures(const char* offset, const char* ratio, int status, const char* pps_freq, const char* jitter,
                    const char* counts, int tai, int sync) {
    return std::string("node_timex_offset_seconds ") + offset + "\nnode_timex_frequency_adjustment_ratio " + ratio +
           "\nnode_timex_maxerror_seconds 16\nnode_timex_estimated_error_seconds 0.00025\nnode_timex_status " +
           std::to_string(status) + "\nnode_timex_loop_time_constant 7\nnode_timex_tick_seconds 0.01\n" +
           "node_timex_pps_frequency_hertz " + pps_freq + "\nnode_timex_pps_jitter_seconds " + jitter +
           "\nnode_timex_pps_shift_seconds 2\nnode_timex_pps_stability_hertz " + pps_freq +
           "\nnode_timex_pps_jitter_total " + counts + "\nnode_timex_pps_calibration_total " + counts +
           "\nnode_timex_pps_error_total " + counts + "\nnode_timex_pps_stability_exceeded_total " + counts +
           "\nnode_timex_tai_offset_seconds " + std::to_string(tai) + "\nnode_timex_sync_status " +
           std::to_string(sync) + "\n";
}

// freq is scaled by 2^16 per millionth: 65536 gives ratio 1.000001, and -6553600 gives 0.9999.
// Offset 1500 is 0.0015 s in microseconds but 1.5e-06 s with STA_NANO, and jitter 20 likewise
// gives 2e-05 or 2e-08. ppsfreq 655360 is written 1e-05. sync_status is 0 only for TIME_ERROR;
// TIME_INS still counts as synchronised. Negative counts are written as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Timex,
    testing::Values(
        TimexCase{"microseconds, synchronised", answer(1500, 65536, STA_PLL, 20, 0, 3, 37), TIME_OK,
                  figures("0.0015", "1.000001", STA_PLL, "0", "2e-05", "3", 37, 1)},
        TimexCase{"nanoseconds with STA_NANO", answer(1500, -6553600, STA_PLL | STA_NANO, 20, 655360, 0, 0), TIME_OK,
                  figures("1.5e-06", "0.9999", STA_PLL | STA_NANO, "1e-05", "2e-08", "0", 0, 1)},
        TimexCase{"unsynchronised: the call answers TIME_ERROR", answer(0, 0, STA_UNSYNC, 0, 0, 0, 0), TIME_ERROR,
                  figures("0", "1", STA_UNSYNC, "0", "0", "0", 0, 0)},
        TimexCase{"a leap second pending is still synchronised", answer(0, 0, STA_INS, 0, 0, 0, 37), TIME_INS,
                  figures("0", "1", STA_INS, "0", "0", "0", 37, 1)},
        TimexCase{"a negative count is none", answer(0, 0, 0, 0, 0, -5, 0), TIME_OK,
                  figures("0", "1", 0, "0", "0", "0", 0, 1)}),
    [](const testing::TestParamInfo<TimexCase>& row) { return case_name(row.index, row.param.what); });

}  // namespace
