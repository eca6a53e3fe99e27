// timex: the kernel's clock discipline, from adjtimex(2) asked without changing anything: the
// offset and errors, the frequency adjustment, the PPS signal's figures and whether the clock is
// synchronised. Offsets and jitter are in nanoseconds where STA_NANO is set, else microseconds;
// frequencies are "scaled ppm" (parts per million times 65536).
#include <sys/timex.h>

#include "sampling/linux/collectors/collector_env.h"

namespace {

enum family {
    OFFSET, FREQUENCY, MAXERROR, ESTERROR, STATUS, CONSTANT, TICK, PPS_FREQUENCY, PPS_JITTER, PPS_SHIFT,
    PPS_STABILITY, PPS_JITTER_COUNT, PPS_CALIBRATIONS, PPS_ERRORS, PPS_STABILITY_EXCEEDED, TAI, SYNC
};

const family_row FAMILIES[] = {
    {"node_timex_offset_seconds", "gauge", "Offset of the system clock from its reference, in seconds.", {}, false},
    {"node_timex_frequency_adjustment_ratio", "gauge", "The system clock's rate against its nominal rate.", {}, false},
    {"node_timex_maxerror_seconds", "gauge", "The clock's largest possible error, in seconds.", {}, false},
    {"node_timex_estimated_error_seconds", "gauge", "The clock's estimated error, in seconds.", {}, false},
    {"node_timex_status", "gauge", "The clock's status bits (STA_*).", {}, false},
    {"node_timex_loop_time_constant", "gauge", "Time constant of the clock's phase-locked loop.", {}, false},
    {"node_timex_tick_seconds", "gauge", "Seconds between two clock ticks.", {}, false},
    {"node_timex_pps_frequency_hertz", "gauge", "Frequency offset of the PPS signal.", {}, false},
    {"node_timex_pps_jitter_seconds", "gauge", "Jitter of the PPS signal, in seconds.", {}, false},
    {"node_timex_pps_shift_seconds", "gauge", "Length of the PPS calibration interval, as a power of two seconds.", {}, false},
    {"node_timex_pps_stability_hertz", "gauge", "Stability of the PPS signal: the mean of recent frequency changes.", {}, false},
    {"node_timex_pps_jitter_total", "counter", "PPS pulses whose jitter was beyond the limit.", {}, false},
    {"node_timex_pps_calibration_total", "counter", "PPS calibration intervals.", {}, false},
    {"node_timex_pps_error_total", "counter", "PPS calibration errors.", {}, false},
    {"node_timex_pps_stability_exceeded_total", "counter", "PPS pulses whose stability was beyond the limit.", {}, false},
    {"node_timex_tai_offset_seconds", "gauge", "Offset of International Atomic Time from UTC, in seconds.", {}, false},
    {"node_timex_sync_status", "gauge", "1 when the clock is synchronised to a reliable reference, else 0.", {}, false},
};

// Zero or negative longs become 0, so a counter never takes a negative value turned into a huge
// unsigned one.
uint64_t count_of_long(long v) { return v > 0 ? static_cast<uint64_t>(v) : 0; }

}  // namespace

// The figures of one answer of adjtimex(2): `t` and the call's return value `state`.
void timex_series(const struct timex& t, int state, series_sink* out) {
    // With STA_NANO the kernel's offset and jitter are nanoseconds: an offset of 500000 becomes
    // 0.0005 s; without it 500 microseconds gives the same 0.0005 s.
    const double fine = (t.status & STA_NANO) ? 1e9 : 1e6;
    // One scaled ppm is 1/65536 ppm, so dividing by 65536e6 turns the kernel's integer into a
    // plain fraction.
    const double scaled_ppm = 65536.0 * 1e6;
    put_value(out, OFFSET, static_cast<double>(t.offset) / fine);
    // The rate is 1 plus that fraction: freq 6553600 (100 ppm) gives 1.0001, and a negative freq
    // gives a ratio below 1.
    put_value(out, FREQUENCY, 1.0 + static_cast<double>(t.freq) / scaled_ppm);
    // maxerror, esterror and tick are microseconds whatever STA_NANO says, so they always divide
    // by 1e6.
    put_value(out, MAXERROR, static_cast<double>(t.maxerror) / 1e6);
    put_value(out, ESTERROR, static_cast<double>(t.esterror) / 1e6);
    put_value(out, STATUS, t.status);
    put_value(out, CONSTANT, static_cast<double>(t.constant));
    put_value(out, TICK, static_cast<double>(t.tick) / 1e6);
    // The PPS frequency and stability use the same scaling as freq but without the 1.0 base, so 0
    // means no offset.
    put_value(out, PPS_FREQUENCY, static_cast<double>(t.ppsfreq) / scaled_ppm);
    put_value(out, PPS_JITTER, static_cast<double>(t.jitter) / fine);
    // shift is kept as the exponent itself: 4 means an interval of 16 seconds.
    put_value(out, PPS_SHIFT, t.shift);
    put_value(out, PPS_STABILITY, static_cast<double>(t.stabil) / scaled_ppm);
    put_count(out, PPS_JITTER_COUNT, count_of_long(t.jitcnt));
    put_count(out, PPS_CALIBRATIONS, count_of_long(t.calcnt));
    put_count(out, PPS_ERRORS, count_of_long(t.errcnt));
    put_count(out, PPS_STABILITY_EXCEEDED, count_of_long(t.stbcnt));
    put_value(out, TAI, t.tai);
    // Every non-negative answer but TIME_ERROR, including leap-second states, counts as
    // synchronised; negative answers never reach here.
    put_value(out, SYNC, state == TIME_ERROR ? 0 : 1);
}

namespace {

// No adjtimex hook means the collector did not run; a negative answer is a failure and puts no
// series, so no figure is ever put from a failed call.
collector_state read_timex(const collector_env& env, series_sink* out) {
    if (!env.adjtimex) return COLLECTOR_NOT_RUN;
    struct timex t;
    const int state = env.adjtimex(env.host_ctx, &t);
    if (state < 0) return COLLECTOR_FAILED;
    timex_series(t, state, out);
    return COLLECTOR_OK;
}

}  // namespace

// The collector reads no files: its only source is read_timex.
extern constexpr collector_def timex_collector = {nullptr, 0, read_timex, FAMILIES, count_of(FAMILIES)};
