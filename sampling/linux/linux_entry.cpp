// The Linux program's entry points into its sampler: the machine's "/proc" and its clocks. A
// build for the fixture tests (RAVLEN_FIXTURE_BUILD, defined only by the test tree's fixture
// program, never in the plugin) reads the tree named by RAVLEN_PROC_ROOT with fixed clocks.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "sampling/linux/linux_sampler.h"
#include "sampling/linux/proc_reader.h"

#ifdef RAVLEN_FIXTURE_BUILD
#include <stdlib.h>

namespace {

// Fixed clocks: no process clock (the tree's pids are not this machine's, so their stat ticks are
// read), a monotonic time that moves only by the window's wait, and a boot time after every start
// time of the trees. When the tree has a folder "after_window", the wait puts it in the root's
// place, so that the second reading of "stat" and everything after it come from there.
struct fixture_clocks {
    int root_fd;
    int64_t now_ns;
};

cpu_clock_answer no_process_clock(void*, int32_t, clockid_t*) { return CPU_CLOCK_REFUSED; }
cpu_clock_answer no_cpu_clock(void*, clockid_t, uint64_t*) { return CPU_CLOCK_REFUSED; }
int64_t fixed_monotonic(void* ctx) { return static_cast<fixture_clocks*>(ctx)->now_ns; }
int64_t fixed_boot(void*) { return 12345670000000; }

void fixture_wait(void* ctx, int64_t deadline_ns) {
    fixture_clocks* f = static_cast<fixture_clocks*>(ctx);
    f->now_ns = deadline_ns;
    const int after = openat(f->root_fd, "after_window", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (after < 0) return;
    dup3(after, f->root_fd, O_CLOEXEC);
    close(after);
}

const char* proc_root() {
    const char* root = getenv("RAVLEN_PROC_ROOT");
    return root && *root ? root : "/proc";
}

}  // namespace

void sample_system(sys_snapshot* snap, bool sort_by_mem) {
    fixture_clocks f = {open(proc_root(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 1000000000};
    const linux_clock_ops clocks = {&f, no_process_clock, no_cpu_clock, fixed_monotonic, fixed_boot, fixture_wait};
    sample_linux(snap, f.root_fd, clocks, sort_by_mem);
    if (f.root_fd >= 0) close(f.root_fd);
}

void read_node(node_reading* r, bool with_processes, bool sort_by_mem) {
    fixture_clocks f = {open(proc_root(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 1000000000};
    const linux_clock_ops clocks = {&f, no_process_clock, no_cpu_clock, fixed_monotonic, fixed_boot, fixture_wait};
    read_node_linux(r, f.root_fd, with_processes, clocks, sort_by_mem);
    if (f.root_fd >= 0) close(f.root_fd);
}

#else

void sample_system(sys_snapshot* snap, bool sort_by_mem) {
    const int root_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        memset(snap, 0, sizeof *snap);
        strcpy(snap->platform, PLATFORM_NAME);
        return;
    }
    sample_linux(snap, root_fd, system_clock_ops(), sort_by_mem);
    close(root_fd);
}

void read_node(node_reading* r, bool with_processes, bool sort_by_mem) {
    const int root_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        clear_reading(r);
        return;
    }
    read_node_linux(r, root_fd, with_processes, system_clock_ops(), sort_by_mem);
    close(root_fd);
}

#endif
