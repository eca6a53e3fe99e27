// The floor of a metrics request at any process count: list the pids, read every process's
// CPU-time clock, wait the 80 ms window, read every clock again, then read every
// /proc/<pid>/stat once. No sampler that reads each process's own CPU time over the window and
// its stat file can do less.
#include <dirent.h>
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
    closedir(proc);
    // Printed so that the work cannot be optimised away; the driver discards it.
    printf("%d %ld %ld\n", n, clocks, files);
    return 0;
}
