// The floor of a metrics request at any process count: list the pids, read every process's
// CPU-time clock, wait the 80 ms window, read every clock again, then read every
// /proc/<pid>/stat once; after it the mounts' space (statvfs on every mount listed, in this
// process, where the plugin bounds them in a child) and the disk and network counters. No
// sampler that reads each process's own CPU time over the window, its stat file and those
// counters can do less.
#include <dirent.h>
#include <string.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static const int CAPACITY = 1 << 16;

static long clock_pass(const int* pids, int n) {
    long read = 0;
    for (int i = 0; i < n; i++) {
        clockid_t clock;
        timespec ts;
        if (clock_getcpuclockid(pids[i], &clock) == 0 && clock_gettime(clock, &ts) == 0) read++;
    }
    return read;
}

// One read of a whole proc file into `buf`; its length, or 0.
static long read_file(int proc_fd, const char* path, char* buf, long cap) {
    const int fd = openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    long n = 0;
    for (long got; n < cap - 1 && (got = read(fd, buf + n, static_cast<size_t>(cap - 1 - n))) > 0;) n += got;
    close(fd);
    buf[n] = 0;
    return n;
}

// statvfs on the mount point of every line of mountinfo (its fifth field, unescaped only as far
// as needed here: no mount point of a benchmark machine holds a space).
static long stat_mounts(int proc_fd) {
    static char text[1 << 16];
    if (read_file(proc_fd, "self/mountinfo", text, sizeof text) <= 0) return 0;
    long answered = 0;
    for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
        char point[512];
        if (sscanf(line, "%*s %*s %*s %*s %511s", point) != 1) continue;
        struct statvfs st;
        if (statvfs(point, &st) == 0) answered++;
    }
    return answered;
}

int main() {
    static int pids[CAPACITY];
    int n = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 1;
    const int proc_fd = dirfd(proc);
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9' || n >= CAPACITY) continue;
        pids[n++] = atoi(e->d_name);
    }
    long clocks = clock_pass(pids, n);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    timespec until = start;
    until.tv_nsec += 80 * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    clocks += clock_pass(pids, n);
    char path[32];
    char buf[1024];
    long files = 0;
    for (int i = 0; i < n; i++) {
        snprintf(path, sizeof path, "%d/stat", pids[i]);
        const int fd = openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (read(fd, buf, sizeof buf) > 0) files++;
        close(fd);
    }
    const long mounts = stat_mounts(proc_fd);
    static char counters[1 << 16];
    const long bytes = read_file(proc_fd, "diskstats", counters, sizeof counters) +
                       read_file(proc_fd, "net/dev", counters, sizeof counters);
    closedir(proc);
    // Printed so that the work cannot be optimised away; the driver discards it.
    printf("%d %ld %ld %ld %ld\n", n, clocks, files, mounts, bytes);
    return 0;
}
