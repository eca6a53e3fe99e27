#include "sampling/linux/mount_stats.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// One answer from the child, written whole (it is far below PIPE_BUF, so the pipe keeps it in
// one piece).
struct mount_answer {
    int32_t index;
    int32_t ok;
    uint64_t size_bytes;
    uint64_t free_bytes;
    uint64_t avail_bytes;
    uint64_t files;
    uint64_t files_free;
};

static int real_statvfs(void*, const char* path, struct statvfs* out) { return statvfs(path, out); }

statvfs_ops system_statvfs() { return statvfs_ops{nullptr, real_statvfs}; }

static uint64_t times(uint64_t count, uint64_t unit) {
    return unit != 0 && count > UINT64_MAX / unit ? UINT64_MAX : count * unit;
}

static int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The child: statvfs on each mount from `first` on, one answer each, then exit.
[[noreturn]] static void answer_mounts(const mount_table* t, int first, const statvfs_ops& ops, int fd) {
    for (int i = first; i < t->count; i++) {
        struct statvfs s;
        mount_answer a{};
        a.index = i;
        a.ok = ops.stat(ops.ctx, t->rows[i].mountpoint, &s) == 0;
        if (a.ok) {
            const uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
            a.size_bytes = times(s.f_blocks, unit);
            a.free_bytes = times(s.f_bfree, unit);
            a.avail_bytes = times(s.f_bavail, unit);
            a.files = s.f_files;
            a.files_free = s.f_ffree;
        }
        ssize_t n;
        do {
            n = write(fd, &a, sizeof a);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof a)) break;
    }
    _exit(0);
}

static void take_answer(mount_table* t, const mount_answer& a) {
    if (a.index < 0 || a.index >= t->count) return;
    mount_row& r = t->rows[a.index];
    r.answered = a.ok != 0;
    r.device_error = a.ok == 0;
    if (!r.answered) return;
    r.size_bytes = a.size_bytes;
    r.free_bytes = a.free_bytes;
    r.avail_bytes = a.avail_bytes;
    r.files = a.files;
    r.files_free = a.files_free;
}

// Reads the answers of one child until it finishes, stalls or the budget ends. Returns the index
// of the first mount it did not answer (t->count when it answered them all).
static int collect(mount_table* t, int first, int fd, int stall_ms, int64_t end_ms) {
    int next = first;
    int64_t stall_end = now_ms() + stall_ms;
    while (next < t->count) {
        const int64_t now = now_ms();
        const int64_t until = stall_end < end_ms ? stall_end : end_ms;
        if (now >= until) break;
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(until - now));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        mount_answer a;
        ssize_t n;
        do {
            n = read(fd, &a, sizeof a);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof a) || a.index != next) break;  // the child is gone
        take_answer(t, a);
        next++;
        stall_end = now_ms() + stall_ms;
    }
    return next;
}

// How long a killed child is waited for. A network file system's wait ends at SIGKILL (its
// waits are killable since Linux 2.6.25), so the child is normally gone at once; one stuck where
// no signal reaches it is left behind rather than holding up the scrape.
static const int REAP_WAIT_MS = 100;
static const int REAP_STEP_MS = 2;

static void end_child(pid_t pid, bool finished) {
    if (finished) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    kill(pid, SIGKILL);
    for (int waited = 0; waited <= REAP_WAIT_MS; waited += REAP_STEP_MS) {
        const pid_t got = waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) return;
        const struct timespec step = {0, REAP_STEP_MS * 1000000L};
        nanosleep(&step, nullptr);
    }
}

void stat_mounts(mount_table* t, const statvfs_ops& ops, int stall_ms, int budget_ms) {
    for (int i = 0; i < t->count; i++) {
        t->rows[i].answered = false;
        t->rows[i].device_error = true;
    }
    const int64_t end_ms = now_ms() + budget_ms;
    int first = 0;
    while (first < t->count && now_ms() < end_ms) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        if (pid == 0) {
            close(fds[0]);
            answer_mounts(t, first, ops, fds[1]);
        }
        close(fds[1]);
        const int next = collect(t, first, fds[0], stall_ms, end_ms);
        close(fds[0]);
        end_child(pid, next == t->count);
        first = next + 1;  // the mount that stalled stays a device error
    }
}
