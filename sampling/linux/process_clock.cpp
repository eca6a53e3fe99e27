/*
 * Binds the machine's clocks into a linux_clock_ops table and derives per-process CPU time from
 * it. A pid is turned into its CPU-time clock id, that clock is read in nanoseconds, and any
 * failure falls back to the stat file's tick count divided by the tick rate. clocks_for_proc_root
 * checks that the proc tree's "self" is this process before letting its pids reach the clock
 * calls. monotonic_since and add_duration measure and sum collector times, saturating at
 * INT64_MAX.
 */
#include "sampling/linux/process_clock.h"

#include <errno.h>
#include <stdint.h>
#include <unistd.h>

namespace {

// No pid goes beyond the kernel's PID_MAX_LIMIT. The clock id holds the pid in its upper bits,
// so a larger number would wrap onto another one (0 meaning the calling process itself).
const int32_t PID_LIMIT = 4194304;

cpu_clock_answer process_clock(void*, int32_t pid, clockid_t* clock) {
    // Pids outside 1..PID_LIMIT are reported gone without asking the kernel.
    if (pid <= 0 || pid > PID_LIMIT) return CPU_CLOCK_GONE;
    const int err = clock_getcpuclockid(static_cast<pid_t>(pid), clock);
    if (err == 0) return CPU_CLOCK_READ;
    // clock_getcpuclockid returns an error number instead of setting errno: ESRCH means the
    // process has ended, and any other error is a refusal.
    return err == ESRCH ? CPU_CLOCK_GONE : CPU_CLOCK_REFUSED;
}

cpu_clock_answer read_cpu_clock(void*, clockid_t clock, uint64_t* ns) {
    timespec ts;
    // The kernel answers EINVAL for the clock of a process that no longer exists.
    if (clock_gettime(clock, &ts) != 0) return errno == EINVAL ? CPU_CLOCK_GONE : CPU_CLOCK_REFUSED;
    *ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    return CPU_CLOCK_READ;
}

int64_t clock_ns(clockid_t clock) {
    timespec ts;
    // A failed read yields 0.
    if (clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t monotonic_ns(void*) { return clock_ns(CLOCK_MONOTONIC); }

int64_t boot_ns(void*) { return clock_ns(CLOCK_BOOTTIME); }

void sleep_until(void*, int64_t deadline_ns) {
    timespec ts;
    // The absolute deadline is split for timespec: 2500000000 ns gives 2 s and 500000000 ns.
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000);
    // With TIMER_ABSTIME, reissuing the same deadline after a signal resumes the wait without
    // drift; any other result returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Refuses every pid, so read_cpu_time is always false and callers fall back to stat ticks.
cpu_clock_answer no_process_clock(void*, int32_t, clockid_t*) { return CPU_CLOCK_REFUSED; }

// True when the symbolic link "self" of the tree reads as exactly the decimal pid `own`.
bool self_names(int root_fd, pid_t own) {
    char target[16];
    const ssize_t n = readlinkat(root_fd, "self", target, sizeof target);
    // readlinkat does not NUL-terminate, so the length is used. An empty link, or one of 16 bytes
    // or more that could have been cut, is rejected.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return false;
    int64_t pid = 0;
    for (ssize_t i = 0; i < n; i++) {
        // A non-digit or a leading zero rejects the link, so "0123" or "12a" never match; at most
        // 15 digits cannot overflow int64.
        if (target[i] < '0' || target[i] > '9' || (i == 0 && target[i] == '0')) return false;
        pid = pid * 10 + (target[i] - '0');
    }
    return pid == static_cast<int64_t>(own);
}

}  // namespace

linux_clock_ops system_clock_ops() {
    linux_clock_ops ops = {nullptr, process_clock, read_cpu_clock, monotonic_ns, boot_ns, sleep_until};
    return ops;
}

linux_clock_ops clocks_for_proc_root(int root_fd, const linux_clock_ops& clocks) {
    linux_clock_ops used = clocks;
    if (!self_names(root_fd, getpid())) used.process_clock = no_process_clock;
    return used;
}

bool read_cpu_time(const linux_clock_ops& clocks, int32_t pid, clockid_t* clock, uint64_t* ns) {
    return clocks.process_clock(clocks.ctx, pid, clock) == CPU_CLOCK_READ &&
           clocks.read_cpu_clock(clocks.ctx, *clock, ns) == CPU_CLOCK_READ;
}

bool read_process_cpu_ns(int32_t pid, uint64_t* ns) {
    clockid_t clock;
    return read_cpu_time(system_clock_ops(), pid, &clock, ns);
}

double process_cpu_seconds(const process_stat& stat) { return process_cpu_seconds(system_clock_ops(), stat); }

double process_cpu_seconds(const linux_clock_ops& clocks, const process_stat& stat) {
    clockid_t clock;
    uint64_t ns;
    if (read_cpu_time(clocks, stat.row.pid, &clock, &ns)) return static_cast<double>(ns) / 1e9;
    // Fallback: 250 ticks at 100 per second give 2.5 s.
    return static_cast<double>(stat.cpu_ticks) / stat_ticks_per_sec();
}

double stat_ticks_per_sec() {
    const long tck = sysconf(_SC_CLK_TCK);
    // 100 is used when sysconf gives no positive tick rate.
    return tck > 0 ? static_cast<double>(tck) : 100.0;
}

int64_t monotonic_since(const linux_clock_ops& clocks, int64_t start) {
    const int64_t now = clocks.monotonic_ns(clocks.ctx);
    if (now <= start) return 0;
    // The subtraction is done unsigned so that a large gap cannot overflow signed arithmetic; a
    // result above INT64_MAX is capped.
    const uint64_t took = static_cast<uint64_t>(now) - static_cast<uint64_t>(start);
    return took > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(took);
}

// Saturates: a total of INT64_MAX - 5 plus 10 stays INT64_MAX.
void add_duration(int64_t* total, int64_t ns) { *total = *total > INT64_MAX - ns ? INT64_MAX : *total + ns; }
