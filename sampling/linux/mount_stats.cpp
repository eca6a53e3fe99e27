#include "sampling/linux/mount_stats.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "sampling/linux/proc_files.h"
#include "sampling/linux/process_clock.h"
#include "sampling/linux/process_walk.h"

namespace {

// One answer from a child, written whole (it is far below PIPE_BUF, so the pipe keeps it in one
// piece).
struct mount_answer {
    int32_t index;
    int32_t ok;
    uint64_t size_bytes;
    uint64_t free_bytes;
    uint64_t avail_bytes;
    uint64_t files;
    uint64_t files_free;
};

// What the caller knows of each row while the children work.
enum row_progress : uint8_t {
    ROW_UNASKED,      // no child has begun on it
    ROW_ASKED,        // a child began on it
    ROW_HUNG_BEFORE,  // a child of an earlier scrape is stuck in it: asked by none
    ROW_ASKED_HERE,   // its file system answers from memory: asked by the caller itself
};

// Whether a child asks the row (one it has begun on is still ROW_UNASKED in its copy).
bool for_a_child(uint8_t progress) { return progress == ROW_UNASKED || progress == ROW_ASKED; }

// Children at once, at most; more mounts hanging side by side wait for one to be let go.
constexpr int MAX_CHILDREN = 8;
// A mount that keeps its child this long hands the mounts after it to another child.
constexpr int HAND_OVER_MS = 100;
// How long killed children are waited for, all together, at the end. A network file system's
// wait ends at SIGKILL, so they are normally gone at once; one stuck where no signal reaches it
// is left behind rather than holding up the scrape.
constexpr int REAP_WAIT_MS = 100;
constexpr long REAP_STEP_US = 2000;
constexpr int MAX_KILLED = 64;
// Sent to a child whose later mounts went to another: blocked in the child, so it interrupts no
// call, it tells it to stop once its mount has answered.
constexpr int STOP_SIGNAL = SIGUSR1;

struct child {
    pid_t pid;
    int fd;
    int next;          // the row it is on: answers come in order
    int limit;         // the rows before this are its own
    int64_t since_ms;  // when it began on `next`
    bool handed_over;  // the rows after `next` went to another child
};

struct mount_run {
    mount_table* t;
    const statvfs_ops* ops;
    uint8_t* progress;
    int stall_ms;
    child children[MAX_CHILDREN];
    int live;
    pid_t killed[MAX_KILLED];
    int nkilled;
    bool start_failed;
};

int real_statvfs(void*, const char* path, struct statvfs* out) { return statvfs(path, out); }

uint64_t times(uint64_t count, uint64_t unit) { return unit != 0 && count > UINT64_MAX / unit ? UINT64_MAX : count * unit; }

int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The figures of row `index` from one statvfs call.
mount_answer ask_mount(const mount_table* t, int index, const statvfs_ops& ops) {
    struct statvfs s;
    mount_answer a{};
    a.index = index;
    a.ok = ops.stat(ops.ctx, t->rows[index].mountpoint, &s) == 0;
    if (a.ok) {
        const uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
        a.size_bytes = times(s.f_blocks, unit);
        a.free_bytes = times(s.f_bfree, unit);
        a.avail_bytes = times(s.f_bavail, unit);
        a.files = s.f_files;
        a.files_free = s.f_ffree;
    }
    return a;
}

// ---- the child

void close_all_but(int keep) {
    const bool closed = (keep <= 3 || close_range(3, static_cast<unsigned>(keep - 1), 0) == 0) &&
                        close_range(static_cast<unsigned>(keep + 1), ~0u, 0) == 0;
    if (closed) return;
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 3; fd < max; fd++) {
        if (fd != keep) close(fd);
    }
}

// Lets go of everything of the caller's but the answer pipe, whose descriptor it returns: the
// response's standard output above all, which a child stuck for good would otherwise hold open so
// that the web server never sees the answer end; and the node password in the environment, which
// a stuck child would otherwise keep in its memory.
int detach_child(int fd) {
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
        if (moved < 0) _exit(0);
        fd = moved;
    }
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int std = STDIN_FILENO; std <= STDERR_FILENO; std++) {
        if (null_fd >= 0) {
            dup2(null_fd, std);
        } else {
            close(std);
        }
    }
    close_all_but(fd);
    for (char** e = environ; e && *e; e++) memset(*e, 0, strlen(*e));
    // Ignored, the stop signal would be dropped rather than left pending: a server may start the
    // program with it ignored.
    signal(STOP_SIGNAL, SIG_DFL);
    return fd;
}

// True when the caller has handed this child's later mounts to another.
bool told_to_stop() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, STOP_SIGNAL) == 1;
}

// statvfs on each mount from `first` on, one answer each, until told to stop.
[[noreturn]] void answer_mounts(const mount_table* t, const uint8_t* progress, int first, const statvfs_ops& ops,
                                int fd) {
    fd = detach_child(fd);
    for (int i = first; i < t->count && !(i > first && told_to_stop()); i++) {
        if (!for_a_child(progress[i])) continue;
        char name[16];
        mount_child_name(t->rows[i], name);
        prctl(PR_SET_NAME, name, 0, 0, 0);
        const mount_answer a = ask_mount(t, i, ops);
        ssize_t n;
        do {
            n = write(fd, &a, sizeof a);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof a)) break;
    }
    _exit(0);
}

// ---- the children of earlier scrapes

struct hung_scan {
    mount_table* t;
    uint8_t* progress;
    uint64_t started_by;  // in stat ticks since boot: a child started later is no older than the stall
};

bool note_hung_child(void* ctx, const process_stat& p) {
    hung_scan* s = static_cast<hung_scan*>(ctx);
    if (p.row.state != 'D' || p.start_ticks > s->started_by || strncmp(p.row.name, "ravlen/", 7) != 0 ||
        strlen(p.row.name) != 15)
        return true;
    for (int i = 0; i < s->t->count; i++) {
        if (s->progress[i] != ROW_UNASKED) continue;
        char name[16];
        mount_child_name(s->t->rows[i], name);
        if (strcmp(name, p.row.name) == 0) s->progress[i] = ROW_HUNG_BEFORE;
    }
    return true;
}

// The parent of process `pid` from its stat file, or -1.
int32_t parent_of(int proc_fd, const char* pid) {
    char path[32];
    char text[512];
    snprintf(path, sizeof path, "%s/stat", pid);
    const long n = read_small(proc_fd, path, text, sizeof text);
    if (n <= 0) return -1;
    // "pid (name) state ppid ...": the name may hold anything, so the last ")" ends it.
    const char* after = static_cast<const char*>(memrchr(text, ')', static_cast<size_t>(n)));
    if (!after || after[1] != ' ' || !after[2] || after[3] != ' ') return -1;
    char* end;
    const long parent = strtol(after + 4, &end, 10);
    return end != after + 4 && parent > 0 && parent <= INT32_MAX ? static_cast<int32_t>(parent) : -1;
}

// Checks each child of process `pid` (its main thread's "children" file). False when the file
// cannot be read whole.
bool check_children(int proc_fd, int32_t pid, hung_scan* s) {
    static char text[65536];
    char path[48];
    snprintf(path, sizeof path, "%d/task/%d/children", pid, pid);
    const long n = read_whole(proc_fd, path, text, sizeof text);
    if (n < 0 || n >= static_cast<long>(sizeof text) - 1) return false;
    for (const char* p = text; *p;) {
        char* end;
        const long child = strtol(p, &end, 10);
        if (end == p) break;
        process_stat stat;
        if (child > 0 && child <= INT32_MAX && read_process_stat(proc_fd, static_cast<int32_t>(child), &stat))
            note_hung_child(s, stat);
        p = end;
    }
    return true;
}

// A child of an earlier scrape was handed, when that scrape ended, to the nearest of its
// ancestors that reaps orphans (a subreaper) or to init; this scrape has the same ancestors. So
// their children are looked at, not the whole process table, which is read only where those
// lists cannot be (a kernel without them, init hidden by hidepid).
void mark_hung_before(mount_table* t, uint8_t* progress,  // NOLINT(readability-non-const-parameter): the scan writes it
                      int proc_fd, int stall_ms) {
    if (proc_fd < 0 || t->count == 0) return;
    struct timespec boot;
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return;
    const double ticks = (static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9 -
                          static_cast<double>(stall_ms) / 1000.0) * stat_ticks_per_sec();
    if (ticks < 0) return;
    hung_scan s = {t, progress, static_cast<uint64_t>(ticks)};
    bool listed = parent_of(proc_fd, "self") > 0;
    char pid[16] = "self";
    for (int depth = 0; listed && depth < 64; depth++) {
        const int32_t parent = parent_of(proc_fd, pid);
        if (parent <= 1) break;
        check_children(proc_fd, parent, &s);  // one that has just ended has no list: no matter
        snprintf(pid, sizeof pid, "%d", parent);
    }
    listed = listed && check_children(proc_fd, 1, &s);
    if (!listed) walk_process_stats(proc_fd, note_hung_child, &s);
}

// ---- the caller's side

int next_askable(const mount_run* run, int from, int limit) {
    while (from < limit && !for_a_child(run->progress[from])) from++;
    return from;
}

// Starts a child on rows [first, limit); false (and `start_failed`) when none can be started.
bool start_child(mount_run* run, int first, int limit) {
    if (run->live == MAX_CHILDREN) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run->start_failed = true;
        return false;
    }
    // The stop signal is blocked from the child's first instruction on.
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, STOP_SIGNAL);
    sigprocmask(SIG_BLOCK, &stop, &old);
    const pid_t pid = run->ops->fork_child ? run->ops->fork_child(run->ops->ctx) : fork();
    if (pid == 0) {
        close(fds[0]);
        answer_mounts(run->t, run->progress, first, *run->ops, fds[1]);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        run->start_failed = true;
        return false;
    }
    run->children[run->live++] = child{pid, fds[0], first, limit, now_ms(), false};
    run->progress[first] = ROW_ASKED;
    return true;
}

void reap_killed(mount_run* run, int wait_ms) {
    // Short steps first: a killed child is normally gone within microseconds, and every scrape
    // waits for its last child.
    long step_us = 20;
    for (long waited_us = 0;; waited_us += step_us, step_us = step_us < REAP_STEP_US ? 2 * step_us : REAP_STEP_US) {
        int left = 0;
        for (int i = 0; i < run->nkilled; i++) {
            const pid_t got = waitpid(run->killed[i], nullptr, WNOHANG);
            if (got == run->killed[i] || (got < 0 && errno != EINTR)) continue;
            run->killed[left++] = run->killed[i];
        }
        run->nkilled = left;
        if (left == 0 || waited_us >= wait_ms * 1000L) return;
        const struct timespec step = {0, step_us * 1000L};
        nanosleep(&step, nullptr);
    }
}

// Lets child `i` go: killed, its pipe closed, reaped at the end.
void retire(mount_run* run, int i) {
    child& c = run->children[i];
    kill(c.pid, SIGKILL);
    close(c.fd);
    if (run->nkilled == MAX_KILLED) reap_killed(run, 0);
    if (run->nkilled < MAX_KILLED) run->killed[run->nkilled++] = c.pid;
    run->children[i] = run->children[--run->live];
}

void take_answer(mount_row* r, const mount_answer& a) {
    r->answered = a.ok != 0;
    r->device_error = a.ok == 0;
    if (!r->answered) return;
    r->size_bytes = a.size_bytes;
    r->free_bytes = a.free_bytes;
    r->avail_bytes = a.avail_bytes;
    r->files = a.files;
    r->files_free = a.files_free;
}

// Takes what child `i` has written; false when it has ended without answering its mount.
bool read_answers(mount_run* run, int i) {
    child& c = run->children[i];
    mount_answer got[64];
    ssize_t n;
    do {
        n = read(c.fd, got, sizeof got);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    const int64_t now = now_ms();
    for (int k = 0; k < static_cast<int>(n / static_cast<ssize_t>(sizeof got[0])); k++) {
        const mount_answer& a = got[k];
        if (a.index < c.next || a.index >= c.limit) continue;
        take_answer(&run->t->rows[a.index], a);
        c.next = next_askable(run, a.index + 1, c.limit);
        c.since_ms = now;
        if (c.next < c.limit) run->progress[c.next] = ROW_ASKED;
    }
    return true;
}

// Child `i` is stuck in its mount, or gone: the mount stays a device error and, unless another
// child has them already, a new child takes the mounts after it.
void give_up_on(mount_run* run, int i) {
    const child c = run->children[i];
    retire(run, i);
    if (c.handed_over) return;
    const int first = next_askable(run, c.next + 1, c.limit);
    if (first < c.limit) start_child(run, first, c.limit);
}

// Whether a slow mount of child `c` may still hand the mounts after it to a new child.
bool may_hand_over(const mount_run* run, const child& c) {
    return !c.handed_over && !run->start_failed && run->live < MAX_CHILDREN;
}

// Hands the mounts after child `i`'s to a new child, leaving it its own mount alone.
void hand_over(mount_run* run, int i) {
    child& c = run->children[i];
    c.handed_over = true;  // tried once, whether or not a child could be started
    const int first = next_askable(run, c.next + 1, c.limit);
    if (first >= c.limit) return;
    const int limit = c.limit;
    const pid_t pid = c.pid;
    if (!start_child(run, first, limit)) return;
    run->children[i].limit = run->children[i].next + 1;
    kill(pid, STOP_SIGNAL);
}

// Removes the rows that no child was asked about, keeping the order of the others; false when
// there were none.
bool drop_unasked(mount_table* t, const uint8_t* progress) {
    int kept = 0;
    for (int i = 0; i < t->count; i++) {
        if (progress[i] == ROW_UNASKED) continue;
        if (kept != i) t->rows[kept] = t->rows[i];
        kept++;
    }
    const bool dropped = kept < t->count;
    t->count = kept;
    return dropped;
}

void run_children(mount_run* run, int64_t end_ms) {
    while (run->live > 0) {
        const int64_t now = now_ms();
        if (now >= end_ms) break;
        int64_t wake = end_ms;
        struct pollfd fds[MAX_CHILDREN];
        for (int i = 0; i < run->live; i++) {
            const child& c = run->children[i];
            fds[i] = {c.fd, POLLIN, 0};
            const int64_t stall_at = c.since_ms + run->stall_ms;
            if (stall_at < wake) wake = stall_at;
            if (may_hand_over(run, c) && c.since_ms + HAND_OVER_MS < wake) wake = c.since_ms + HAND_OVER_MS;
        }
        const int ready = poll(fds, static_cast<nfds_t>(run->live), wake > now ? static_cast<int>(wake - now) : 0);
        if (ready < 0 && errno != EINTR) break;
        // Newest first, so that retiring one (the last takes its slot) leaves the rest in place.
        const int polled = run->live;
        for (int i = polled - 1; i >= 0; i--) {
            if (ready <= 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!read_answers(run, i)) {
                give_up_on(run, i);
            } else if (run->children[i].next >= run->children[i].limit) {
                retire(run, i);
            }
        }
        const int64_t after = now_ms();
        for (int i = run->live - 1; i >= 0; i--) {
            if (i >= run->live) continue;
            const child& c = run->children[i];
            if (after >= c.since_ms + run->stall_ms) {
                give_up_on(run, i);
            } else if (may_hand_over(run, c) && after >= c.since_ms + HAND_OVER_MS) {
                hand_over(run, i);
            }
        }
    }
    while (run->live > 0) retire(run, run->live - 1);
}

}  // namespace

statvfs_ops system_statvfs() { return statvfs_ops{nullptr, real_statvfs, nullptr}; }

bool stat_answers_from_memory(const mount_row& m) {
    static const char* const in_memory[] = {"ext2", "ext3", "ext4", "tmpfs", "ramfs"};
    if (m.quota || m.under_waiting_mount) return false;
    for (const char* type : in_memory) {
        if (strcmp(m.fstype, type) == 0) return true;
    }
    return false;
}

void mount_child_name(const mount_row& m, char out[16]) { snprintf(out, 16, "ravlen/%08x", mount_labels_hash(m)); }

bool stat_mounts(mount_table* t, const statvfs_ops& ops, const mount_bounds& bounds, int proc_fd) {
    // Static storage like the table itself, and cleared only as far as the table goes.
    static uint8_t progress[MAX_MOUNTS];
    bool any_for_a_child = false;
    for (int i = 0; i < t->count; i++) {
        t->rows[i].answered = false;
        t->rows[i].device_error = true;
        progress[i] = ROW_UNASKED;
        if (stat_answers_from_memory(t->rows[i])) {
            take_answer(&t->rows[i], ask_mount(t, i, ops));
            progress[i] = ROW_ASKED_HERE;
        } else {
            any_for_a_child = true;
        }
    }
    // No child, no search for the children of earlier scrapes: none of them asked these mounts.
    if (!any_for_a_child) return true;
    mark_hung_before(t, progress, proc_fd, bounds.stall_ms);
    static mount_run run;
    run.t = t;
    run.ops = &ops;
    run.progress = progress;
    run.stall_ms = bounds.stall_ms;
    run.live = 0;
    run.nkilled = 0;
    run.start_failed = false;
    const int64_t end_ms = now_ms() + bounds.budget_ms;
    const int first = next_askable(&run, 0, t->count);
    if (first < t->count) start_child(&run, first, t->count);
    run_children(&run, end_ms);
    reap_killed(&run, REAP_WAIT_MS);
    // A child that could not be started where one was needed leaves mounts unasked; one that was
    // to take over from a slow mount that then answered all the rest leaves none.
    return !run.start_failed || !drop_unasked(t, progress);
}
