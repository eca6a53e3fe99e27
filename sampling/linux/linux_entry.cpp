// The Linux program's entry points into its sampler: the machine's "/proc" and its clocks. A
// build for the fixture tests (RAVLEN_FIXTURE_BUILD, defined only by the test tree's fixture
// program, never in the plugin) reads the tree named by RAVLEN_PROC_ROOT with fixed clocks, a
// fixed uname and time, the tree's own "os-release", and the mounts' figures from the tree's
// "statvfs" table.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "sampling/linux/linux_sampler.h"
#include "sampling/linux/proc_reader.h"

#ifdef RAVLEN_FIXTURE_BUILD
#include <stdio.h>
#include <stdlib.h>

#include "sampling/linux/proc_files.h"
#include "sampling/linux/source_text.h"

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

double fixed_realtime(void*) { return 1700000123.5; }

bool fixed_uname(void*, uname_info* out) {
    *out = uname_info{true, "Linux", "fixture-node", "6.1.0-fixture", "#1 SMP PREEMPT_DYNAMIC", "x86_64", "(none)"};
    return true;
}

// The tree's "statvfs" file: one line per mount point (escaped as in mountinfo), either
// "frsize blocks bfree bavail files ffree" or anything else for a failing call. A mount point it
// does not list fails.
// Called in the child, whose environment is blanked: the root comes as `ctx`.
int fixture_statvfs(void* ctx, const char* path, struct statvfs* out) {
    static char text[8192];
    const int root = open(static_cast<const char*>(ctx), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const long n = read_whole(root, "statvfs", text, sizeof text);
    if (root >= 0) close(root);
    text_cursor all{text, text + (n > 0 ? n : 0)};
    for (bool more = n > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        char point[MOUNT_POINT_CAP];
        if (take_escaped_field(&c, point, sizeof point) != FIELD_TAKEN || strcmp(point, path) != 0) continue;
        uint64_t v[6];
        for (uint64_t& figure : v) {
            if (!read_u64(&c, &figure)) return -1;
        }
        memset(out, 0, sizeof *out);
        out->f_frsize = v[0];
        out->f_blocks = v[1];
        out->f_bfree = v[2];
        out->f_bavail = v[3];
        out->f_files = v[4];
        out->f_ffree = v[5];
        return 0;
    }
    return -1;
}

// The tree's "adjtimex" file: "field value" lines named as the fields of struct timex, and
// "return value" for the call's answer; a tree without it has the call fail.
int fixture_adjtimex(void*, struct timex* out) {
    static char text[2048];
    const int root = open(proc_root(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const long n = read_whole(root, "adjtimex", text, sizeof text);
    if (root >= 0) close(root);
    if (n < 0) return -1;
    memset(out, 0, sizeof *out);
    struct field {
        const char* name;
        long* value;
    };
    long answer = TIME_OK, status = 0, constant = 0, tai = 0, shift = 0;
    const field fields[] = {{"offset", &out->offset},   {"freq", &out->freq},       {"maxerror", &out->maxerror},
                            {"esterror", &out->esterror}, {"status", &status},        {"constant", &constant},
                            {"precision", &out->precision}, {"tolerance", &out->tolerance}, {"tick", &out->tick},
                            {"ppsfreq", &out->ppsfreq}, {"jitter", &out->jitter},   {"shift", &shift},
                            {"stabil", &out->stabil},   {"jitcnt", &out->jitcnt},   {"calcnt", &out->calcnt},
                            {"errcnt", &out->errcnt},   {"stbcnt", &out->stbcnt},   {"tai", &tai},
                            {"return", &answer}};
    text_cursor all{text, text + n};
    for (bool more = n > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        char name[16];
        int64_t v;
        if (take_field(&c, name, sizeof name) != FIELD_TAKEN || !read_int(&c, &v)) continue;
        for (const field& f : fields) {
            if (strcmp(name, f.name) == 0) *f.value = static_cast<long>(v);
        }
    }
    out->status = static_cast<int>(status);
    out->constant = constant;
    out->shift = static_cast<int>(shift);
    out->tai = static_cast<int>(tai);
    return static_cast<int>(answer);
}

linux_host_ops fixture_host() {
    static char os_release[4096];
    static char root[4096];
    static char sys_root[4096];
    snprintf(os_release, sizeof os_release, "%s/os-release", proc_root());
    snprintf(root, sizeof root, "%s", proc_root());
    // The tree's "sysfs" folder stands in for /sys ("sys" is the proc tree's own).
    snprintf(sys_root, sizeof sys_root, "%s/sysfs", proc_root());
    return linux_host_ops{nullptr, fixed_realtime, fixed_uname, os_release,
                          statvfs_ops{root, fixture_statvfs, nullptr}, 1000, 3000, sys_root, fixture_adjtimex};
}

}  // namespace

void sample_system(sys_snapshot* snap, bool sort_by_mem) {
    fixture_clocks f = {open(proc_root(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 1000000000};
    const linux_clock_ops clocks = {&f, no_process_clock, no_cpu_clock, fixed_monotonic, fixed_boot, fixture_wait};
    const linux_host_ops host = fixture_host();
    sample_linux(snap, f.root_fd, clocks, &host, sort_by_mem);
    if (f.root_fd >= 0) close(f.root_fd);
}

void read_node(node_reading* r, bool with_processes, bool sort_by_mem) {
    fixture_clocks f = {open(proc_root(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 1000000000};
    const linux_clock_ops clocks = {&f, no_process_clock, no_cpu_clock, fixed_monotonic, fixed_boot, fixture_wait};
    read_node_linux(r, f.root_fd, with_processes, clocks, fixture_host(), sort_by_mem);
    if (f.root_fd >= 0) close(f.root_fd);
}

#else

void sample_system(sys_snapshot* snap, bool sort_by_mem) {
    const int root_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        clear_snapshot(snap);
        strcpy(snap->platform, PLATFORM_NAME);
        return;
    }
    const linux_host_ops host = system_host_ops();
    sample_linux(snap, root_fd, system_clock_ops(), &host, sort_by_mem);
    close(root_fd);
}

void read_node(node_reading* r, bool with_processes, bool sort_by_mem) {
    // Without "/proc" (a chroot without it, no descriptor left) every source under it is read
    // through the bad handle and fails, so that each of its collectors says so.
    const int root_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    read_node_linux(r, root_fd, with_processes, system_clock_ops(), system_host_ops(), sort_by_mem);
    if (root_fd >= 0) close(root_fd);
}

#endif
