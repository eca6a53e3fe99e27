// The mounts whose space is reported: the mountinfo parser on fixtures, and the statvfs calls in
// their child with failing and hanging file systems.
#include <gtest/gtest.h>

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "proc_tree.h"
#include "sampling/linux/mount_stats.h"
#include "sampling/linux/mountinfo.h"
#include "sampling/linux/proc_reader.h"

namespace {

std::unique_ptr<mount_table> parse(const std::string& text) {
    std::unique_ptr<mount_table> t(new mount_table);
    memset(static_cast<void*>(t.get()), 0x5A, sizeof *t);
    parse_mountinfo(text.data(), text.size(), t.get());
    return t;
}

std::string fixture(const std::string& path) {
    std::ifstream in(std::string(RAVLEN_FIXTURES) + "/sources/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string describe(const mount_row& r) {
    return std::string(r.mountpoint) + " " + r.fstype + " " + r.device + (r.readonly ? " ro" : "");
}

TEST(Mountinfo, RealFileSystemsWithUnescapedNames) {
    auto t = parse(fixture("mountinfo/normal"));
    std::vector<std::string> got;
    for (int i = 0; i < t->count; i++) got.push_back(describe(t->rows[i]));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "/ ext4 /dev/mapper/vg0-root",
                       "/boot vfat /dev/nvme0n1p1",
                       "/tmp tmpfs tmpfs",
                       "/srv/my data xfs /dev/mapper/vg0-data one",
                       "/srv/tab\tand\\back xfs /dev/mapper/vg0-data",
                       "/home/alice/remote fuse.sshfs alice@host:/home",
                       "/var/lib/docker ext4 /dev/sdb1",
                       "/backup nfs4 nas:/export/backup ro",  // read-only mount of a writable export
                       "/archive ext4 /dev/sdc1 ro",          // the file system itself went read-only
                       "/home ext4 /dev/mapper/vg0-root",     // once, though mounted twice
                       "/srv/empty-source tmpfs none",
                       "/running ext4 /dev/sde1",
                   }));
    EXPECT_EQ(t->dropped, 0);
    EXPECT_EQ(t->too_long, 0);
    for (int i = 0; i < t->count; i++) {
        EXPECT_FALSE(t->rows[i].answered) << describe(t->rows[i]);
        EXPECT_EQ(t->rows[i].size_bytes, 0u);
    }
}

struct ExcludeCase {
    const char* path;
    bool excluded;
};
void PrintTo(const ExcludeCase& c, std::ostream* os) { *os << c.path; }
class MountPoints : public testing::TestWithParam<ExcludeCase> {};
TEST_P(MountPoints, PseudoPlacesAreLeftOut) { EXPECT_EQ(mountpoint_excluded(GetParam().path), GetParam().excluded); }
INSTANTIATE_TEST_SUITE_P(
    Table, MountPoints,
    testing::Values(ExcludeCase{"/", false}, ExcludeCase{"/dev", true}, ExcludeCase{"/dev/shm", true},
                    ExcludeCase{"/devices", false}, ExcludeCase{"/run", true}, ExcludeCase{"/run/user/1000", true},
                    ExcludeCase{"/runner", false}, ExcludeCase{"/sys/fs/cgroup", true}, ExcludeCase{"/proc", true},
                    ExcludeCase{"/mnt", true}, ExcludeCase{"/media/usb", true}, ExcludeCase{"/var/lib/docker", false},
                    ExcludeCase{"/var/lib/docker/", false}, ExcludeCase{"/var/lib/docker/overlay2/x/merged", true},
                    ExcludeCase{"/var/lib/containers/storage/overlay", true},
                    ExcludeCase{"/var/lib/containers", false}, ExcludeCase{"/home/dev", false}),
    [](const testing::TestParamInfo<ExcludeCase>& i) {
        return case_name(i.index, std::string(i.param.path) + (i.param.excluded ? " out" : " in"));
    });

class FsTypes : public testing::TestWithParam<ExcludeCase> {};
TEST_P(FsTypes, PseudoTypesAreLeftOut) { EXPECT_EQ(fstype_excluded(GetParam().path), GetParam().excluded); }
INSTANTIATE_TEST_SUITE_P(Table, FsTypes,
                         testing::Values(ExcludeCase{"ext4", false}, ExcludeCase{"tmpfs", false},
                                         ExcludeCase{"nfs4", false}, ExcludeCase{"fuse.sshfs", false},
                                         ExcludeCase{"cgroup", true}, ExcludeCase{"cgroup2", true},
                                         ExcludeCase{"cgroup3", false}, ExcludeCase{"overlay", true},
                                         ExcludeCase{"squashfs", true}, ExcludeCase{"proc", true},
                                         ExcludeCase{"procfs", true}, ExcludeCase{"sysfs", true},
                                         ExcludeCase{"autofs", true}, ExcludeCase{"tracefs", true},
                                         ExcludeCase{"iso9660", true}, ExcludeCase{"binfmt_misc", true}),
                         [](const testing::TestParamInfo<ExcludeCase>& i) {
                             return case_name(i.index, std::string(i.param.path) + (i.param.excluded ? " out" : " in"));
                         });

struct LineCase {
    const char* what;
    std::string line;
    int count;
    int too_long;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }
class MountLines : public testing::TestWithParam<LineCase> {};
TEST_P(MountLines, OddLines) {
    auto t = parse(GetParam().line);
    EXPECT_EQ(t->count, GetParam().count);
    EXPECT_EQ(t->too_long, GetParam().too_long);
}
INSTANTIATE_TEST_SUITE_P(
    Table, MountLines,
    testing::Values(LineCase{"plain", "1 0 8:1 / /data rw - ext4 /dev/sda1 rw\n", 1, 0},
                    LineCase{"no line feed at the end", "1 0 8:1 / /data rw - ext4 /dev/sda1 rw", 1, 0},
                    LineCase{"no separator", "1 0 8:1 / /data rw shared:1 ext4 /dev/sda1 rw\n", 0, 0},
                    LineCase{"nothing after the separator", "1 0 8:1 / /data rw -\n", 0, 0},
                    LineCase{"an optional field starting with a dash", "1 0 8:1 / /data rw -x:1 - ext4 /dev/sda1 rw\n", 1,
                             0},
                    LineCase{"mount point too long", "1 0 8:1 / /" + std::string(300, 'a') + " rw - ext4 /dev/sda1 rw\n",
                             0, 1},
                    LineCase{"source too long", "1 0 8:1 / /data rw - nfs server:/" + std::string(200, 'b') + " rw\n", 0,
                             1},
                    LineCase{"escape of a NUL kept", "1 0 8:1 / /a\\000b rw - ext4 /dev/sda1 rw\n", 1, 0},
                    LineCase{"empty", "", 0, 0}),
    [](const testing::TestParamInfo<LineCase>& i) { return case_name(i.index, i.param.what); });

// A container host's thousands of mounts are all reported, each once; only beyond 4,096 are
// some left out, and counted.
TEST(Mountinfo, MountsBeyondTheCapacityAreCounted) {
    std::string text;
    for (int i = 0; i < 4096 + 5; i++) {
        const std::string line = "1 0 8:1 / /m" + std::to_string(i) + " rw - ext4 /dev/sda1 rw\n";
        text += line + (i % 7 == 0 ? line : "");  // some mounted twice
    }
    auto t = parse(text);
    EXPECT_EQ(t->count, 4096);
    EXPECT_EQ(t->dropped, 5);
    EXPECT_STREQ(t->rows[4095].mountpoint, "/m4095");
}

// ---- statvfs in the child

// A file system per mount point: "/fail" refuses, "/hang" never answers, every other one answers
// with figures derived from its name's length.
int scripted_statvfs(void*, const char* path, struct statvfs* out) {
    if (strncmp(path, "/fail", 5) == 0) {
        errno = EACCES;
        return -1;
    }
    if (strncmp(path, "/hang", 5) == 0) {
        for (;;) pause();  // a dead server: the call never returns
    }
    memset(out, 0, sizeof *out);
    const uint64_t n = strlen(path);
    out->f_frsize = 4096;
    out->f_bsize = 65536;  // the preferred I/O size, not the unit of the counts
    out->f_blocks = 1000 * n;
    out->f_bfree = 100 * n;
    out->f_bavail = 90 * n;
    out->f_files = 500 * n;
    out->f_ffree = 50 * n;
    return 0;
}

// Mounts of a network file system, which a child asks; `local` are an in-memory file system's.
std::unique_ptr<mount_table> table_of(const std::vector<std::string>& points,
                                      const std::vector<std::string>& local = {}) {
    std::string text;
    for (const std::string& p : points) text += "1 0 0:50 / " + p + " rw - nfs4 server:/export rw\n";
    for (const std::string& p : local) text += "1 0 8:1 / " + p + " rw - ext4 /dev/sda1 rw\n";
    return parse(text);
}

// mount point -> "ok" with figures, or "error".
std::map<std::string, std::string> outcome(const mount_table& t) {
    std::map<std::string, std::string> got;
    for (int i = 0; i < t.count; i++) {
        const mount_row& r = t.rows[i];
        EXPECT_NE(r.answered, r.device_error) << r.mountpoint;
        got[r.mountpoint] = r.answered ? "ok " + std::to_string(r.size_bytes) + " " + std::to_string(r.free_bytes) +
                                             " " + std::to_string(r.avail_bytes) + " " + std::to_string(r.files) +
                                             " " + std::to_string(r.files_free)
                                       : "error";
    }
    return got;
}

// The deadlines are far beyond what an answering mount takes, so that only a mount that never
// answers runs into them.
const int STALL_MS = 1500;
const int BUDGET_MS = 20000;
const mount_bounds FAR = {STALL_MS, BUDGET_MS};
const statvfs_ops SCRIPTED = {nullptr, scripted_statvfs, nullptr};

TEST(StatMounts, FiguresInBytesAndAFailureAsADeviceError) {
    auto t = table_of({"/a", "/fail", "/abc"});
    EXPECT_TRUE(stat_mounts(t.get(), SCRIPTED, FAR, -1));
    EXPECT_EQ(outcome(*t), (std::map<std::string, std::string>{
                               {"/a", "ok 8192000 819200 737280 1000 100"},
                               {"/fail", "error"},
                               {"/abc", "ok 16384000 1638400 1474560 2000 200"},
                           }));
}

TEST(StatMounts, AHangingMountIsADeviceErrorAndTheOthersAreStillRead) {
    auto t = table_of({"/a", "/hang", "/abc", "/hang2", "/b"});
    EXPECT_TRUE(stat_mounts(t.get(), SCRIPTED, FAR, -1));
    EXPECT_EQ(outcome(*t), (std::map<std::string, std::string>{
                               {"/a", "ok 8192000 819200 737280 1000 100"},
                               {"/hang", "error"},
                               {"/abc", "ok 16384000 1638400 1474560 2000 200"},
                               {"/hang2", "error"},
                               {"/b", "ok 8192000 819200 737280 1000 100"},
                           }));
}

int64_t monotonic_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// With the program's own bounds, mounts that hang side by side before the healthy ones do not
// use up the budget that the healthy ones need, and the whole call keeps within it.
TEST(StatMounts, HangingMountsFirstLeaveTheHealthyOnesTheirAnswers) {
    auto t = table_of({"/hang1", "/hang2", "/hang3", "/hang4", "/a", "/b", "/abc"});
    const int64_t start = monotonic_ms();
    EXPECT_TRUE(stat_mounts(t.get(), SCRIPTED, mount_bounds{1000, 3000}, -1));
    const int64_t took = monotonic_ms() - start;
    EXPECT_EQ(outcome(*t), (std::map<std::string, std::string>{
                               {"/hang1", "error"},
                               {"/hang2", "error"},
                               {"/hang3", "error"},
                               {"/hang4", "error"},
                               {"/a", "ok 8192000 819200 737280 1000 100"},
                               {"/b", "ok 8192000 819200 737280 1000 100"},
                               {"/abc", "ok 16384000 1638400 1474560 2000 200"},
                           }));
    EXPECT_LT(took, 3000 + 200) << "the budget and the reaping wait";
}

TEST(StatMounts, TheBudgetEndsTheWaitWhateverIsLeft) {
    std::vector<std::string> points;
    for (int i = 0; i < 20; i++) points.push_back("/hang" + std::to_string(i));
    points.push_back("/a");
    auto t = table_of(points);
    EXPECT_TRUE(stat_mounts(t.get(), SCRIPTED, mount_bounds{BUDGET_MS, 300}, -1));
    for (const auto& o : outcome(*t)) EXPECT_EQ(o.second, "error") << o.first;
}

// A stuck call is ended with its child: SIGKILL, then reaped, so that no request leaves a child
// behind and none is left to gather one per scrape.
TEST(StatMounts, AStuckChildIsKilledAndReaped) {
    auto t = table_of({"/a", "/hang", "/b"});
    EXPECT_TRUE(stat_mounts(t.get(), SCRIPTED, mount_bounds{300, BUDGET_MS}, -1));
    EXPECT_EQ(outcome(*t)["/hang"], "error");
    EXPECT_EQ(outcome(*t)["/b"], "ok 8192000 819200 737280 1000 100");
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
    EXPECT_EQ(errno, ECHILD);
}

TEST(StatMounts, NoMountsNoChild) {
    auto t = table_of({});
    EXPECT_TRUE(stat_mounts(t.get(), SCRIPTED, FAR, -1));
    EXPECT_EQ(t->count, 0);
}

// What the child holds, as it sees it in its statvfs call: figures that tell whether its standard
// descriptors are /dev/null, which other descriptors it has, whether the environment still holds
// the test's secret and whether it bears the mount's name.
int child_view(void* ctx, const char*, struct statvfs* out) {
    memset(out, 0, sizeof *out);
    out->f_frsize = 1;
    for (int fd = 0; fd <= 2; fd++) {
        char link[256] = {};
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(path.c_str(), link, sizeof link - 1) > 0 && strcmp(link, "/dev/null") == 0) out->f_blocks++;
    }
    DIR* d = opendir("/proc/self/fd");
    if (d) {
        while (dirent* e = readdir(d)) {
            const int fd = atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(d)) out->f_bfree++;
        }
        closedir(d);
    }
    out->f_files = getenv("RAVLEN_MOUNT_TEST_SECRET") == nullptr;
    char comm[32] = {};
    const int c = open("/proc/self/comm", O_RDONLY);
    if (c >= 0) {
        (void)!read(c, comm, sizeof comm - 1);
        close(c);
    }
    out->f_ffree = std::string(comm) == std::string(static_cast<const char*>(ctx)) + "\n";
    return 0;
}

TEST(StatMounts, TheChildHoldsNothingOfTheCaller) {
    auto t = table_of({"/probe"});
    char name[16];
    mount_child_name(t->rows[0], name);
    EXPECT_EQ(std::string(name).size(), 15u);
    EXPECT_EQ(std::string(name).substr(0, 7), "ravlen/");
    setenv("RAVLEN_MOUNT_TEST_SECRET", "hunter2", 1);
    const int extra = open("/dev/zero", O_RDONLY);  // no O_CLOEXEC: nothing is exec'd anyway
    EXPECT_TRUE(stat_mounts(t.get(), statvfs_ops{name, child_view, nullptr}, FAR, -1));
    close(extra);
    EXPECT_STREQ(getenv("RAVLEN_MOUNT_TEST_SECRET"), "hunter2") << "the caller's own environment is untouched";
    unsetenv("RAVLEN_MOUNT_TEST_SECRET");
    ASSERT_TRUE(t->rows[0].answered);
    EXPECT_EQ(t->rows[0].size_bytes, 3u) << "standard input, output and error on /dev/null";
    EXPECT_EQ(t->rows[0].free_bytes, 1u) << "descriptors beyond those three: the answer pipe alone";
    EXPECT_EQ(t->rows[0].files, 1u) << "the environment blanked";
    EXPECT_EQ(t->rows[0].files_free, 1u) << "named after its mount";
}

// A child of an earlier scrape stuck in a mount is found in the process table: the mount is a
// device error at once, and no child asks it again (the scripted call would answer it).
struct StuckCase {
    const char* what;
    char state;
    bool old;          // started at least the stall ago
    bool mount_name;   // named after the mount "/a"
    bool asked;
};
void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.what; }
class StuckChildren : public testing::TestWithParam<StuckCase> {};
TEST_P(StuckChildren, AMountWithAStuckChildIsNotAskedAgain) {
    const StuckCase& c = GetParam();
    auto t = table_of({"/a", "/b"});
    char name[16];
    mount_child_name(t->rows[0], name);
    ProcTree tree("");
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const long now_ticks = static_cast<long>(boot.tv_sec * sysconf(_SC_CLK_TCK));
    tree.write("4242/stat", proc_stat_line(4242, c.mount_name ? name : "ravlen/00000000", c.state, 0, 0, 0,
                                           c.old ? now_ticks - 2 * sysconf(_SC_CLK_TCK) : now_ticks + 100));
    tree.write("17/stat", proc_stat_line(17, "bash", 'S', 0, 0, 0, 1));
    EXPECT_TRUE(stat_mounts(t.get(), SCRIPTED, mount_bounds{1000, BUDGET_MS}, tree.fd()));
    EXPECT_EQ(outcome(*t), (std::map<std::string, std::string>{
                               {"/a", c.asked ? "ok 8192000 819200 737280 1000 100" : "error"},
                               {"/b", "ok 8192000 819200 737280 1000 100"},
                           }));
}
INSTANTIATE_TEST_SUITE_P(Table, StuckChildren,
                         testing::Values(StuckCase{"stuck", 'D', true, true, false},
                                         StuckCase{"asleep", 'S', true, true, true},
                                         StuckCase{"younger_than_the_stall", 'D', false, true, true},
                                         StuckCase{"another_mount", 'D', true, false, true}),
                         [](const testing::TestParamInfo<StuckCase>& i) { return case_name(i.index, i.param.what); });

// Where the tree lists children, only the children of this program's ancestors and of init are
// looked at (an orphan goes to one of them), not the whole process table.
TEST(StatMounts, StuckChildrenAreLookedForAmongTheOrphansOfInitAndTheAncestors) {
    auto t = table_of({"/a", "/b", "/abc"});
    char a[16], b[16], abc[16];
    mount_child_name(t->rows[0], a);
    mount_child_name(t->rows[1], b);
    mount_child_name(t->rows[2], abc);
    ProcTree tree("");
    const std::string self = std::to_string(getpid());
    std::string own = proc_stat_line(getpid(), "plugin_ravlen", 'R', 0, 0, 0, 1);
    own.replace(own.find(") R 1 "), 6, ") R 30 ");  // its parent: 30, whose parent is init
    tree.write(self + "/stat", own);
    tree.write("30/stat", proc_stat_line(30, "lighttpd", 'S', 0, 0, 0, 1));
    tree.write("30/task/30/children", self + " 41 ");
    tree.write("1/task/1/children", "30 40 ");
    tree.write("40/stat", proc_stat_line(40, a, 'D', 0, 0, 0, 1));    // an orphan handed to init
    tree.write("41/stat", proc_stat_line(41, b, 'D', 0, 0, 0, 1));    // one handed to a subreaper
    tree.write("50/stat", proc_stat_line(50, abc, 'D', 0, 0, 0, 1));  // anyone else's child
    EXPECT_TRUE(stat_mounts(t.get(), SCRIPTED, mount_bounds{1000, BUDGET_MS}, tree.fd()));
    EXPECT_EQ(outcome(*t), (std::map<std::string, std::string>{
                               {"/a", "error"},
                               {"/b", "error"},
                               {"/abc", "ok 16384000 1638400 1474560 2000 200"},
                           }));
}

// Each call noted in the file named by `ctx` (a child keeps no descriptor of the test's): "/slow"
// answers after 300 ms, "/hang" never.
int logged_statvfs(void* ctx, const char* path, struct statvfs* out) {
    const int log = open(static_cast<const char*>(ctx), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string line = std::string(path) + "\n";
    if (log >= 0) {
        (void)!write(log, line.data(), line.size());
        close(log);
    }
    if (strcmp(path, "/slow") == 0) usleep(300000);
    return scripted_statvfs(nullptr, path, out);
}

// A child whose later mounts went to another goes once its own mount answers (it is killed, and
// told to stop besides), so that a mount that hangs is asked by one child only, also where the
// server started the program with the stop signal ignored.
class HandOver : public testing::TestWithParam<bool> {};
TEST_P(HandOver, AMountIsAskedOnce) {
    char log[] = "/tmp/ravlen-mount-calls-XXXXXX";
    const int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    close(fd);
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    if (GetParam()) sigaction(SIGUSR1, &ignore, &old);
    auto t = table_of({"/slow", "/hang", "/a"});
    EXPECT_TRUE(stat_mounts(t.get(), statvfs_ops{log, logged_statvfs, nullptr}, mount_bounds{1000, BUDGET_MS}, -1));
    if (GetParam()) sigaction(SIGUSR1, &old, nullptr);
    std::ifstream in(log);
    std::map<std::string, int> calls;
    for (std::string line; std::getline(in, line);) calls[line]++;
    unlink(log);
    EXPECT_EQ(calls, (std::map<std::string, int>{{"/slow", 1}, {"/hang", 1}, {"/a", 1}}));
    EXPECT_EQ(outcome(*t)["/slow"], "ok 20480000 2048000 1843200 2500 250");
    EXPECT_EQ(outcome(*t)["/a"], "ok 8192000 819200 737280 1000 100");
}
INSTANTIATE_TEST_SUITE_P(Table, HandOver, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return case_name(i.index, i.param ? "stop signal ignored" : "stop signal default");
                         });

// A probe that cannot start a child (no process may be added) knows nothing of the mounts: it
// says so, and calls none of them broken.
pid_t no_fork(void*) {
    errno = EAGAIN;
    return -1;
}

TEST(StatMounts, NoChildNoMounts) {
    auto t = table_of({"/a", "/b"});
    EXPECT_FALSE(stat_mounts(t.get(), statvfs_ops{nullptr, scripted_statvfs, no_fork}, FAR, -1));
    EXPECT_EQ(t->count, 0);
}

// Only the child that was to take over from a slow mount cannot start: the first answers all the
// same, so nothing is unknown and nothing failed.
pid_t fork_once(void* ctx) {
    int* forks = static_cast<int*>(ctx);
    if ((*forks)++ == 0) return fork();
    errno = EAGAIN;
    return -1;
}

int slow_statvfs(void*, const char* path, struct statvfs* out) {
    if (strcmp(path, "/slow") == 0) usleep(300000);
    return scripted_statvfs(nullptr, path, out);
}

// Which mounts are asked directly: the file systems that answer from memory, unless a quota is
// read through the device. The rest, and any type not known, go to a child.
struct InMemoryCase {
    const char* line;  // from the file system's type on
    bool in_memory;
};
void PrintTo(const InMemoryCase& c, std::ostream* os) { *os << c.line; }
class InMemory : public testing::TestWithParam<InMemoryCase> {};
TEST_P(InMemory, AskedDirectlyOrByAChild) {
    auto t = parse(std::string("1 0 8:1 / /data rw - ") + GetParam().line + "\n");
    ASSERT_EQ(t->count, 1);
    EXPECT_EQ(stat_answers_from_memory(t->rows[0]), GetParam().in_memory);
}
INSTANTIATE_TEST_SUITE_P(
    Table, InMemory,
    testing::Values(InMemoryCase{"ext4 /dev/vda rw,discard", true}, InMemoryCase{"ext3 /dev/sdb1 ro", true},
                    InMemoryCase{"xfs /dev/sdc rw,attr2,inode64,noquota", false},
                    InMemoryCase{"ext4 /dev/sda1 rw,noquota", true},
                    InMemoryCase{"xfs /dev/sdc rw,attr2,inode64,prjquota", false},
                    InMemoryCase{"ext4 /dev/sda1 rw,prjquota", false},
                    InMemoryCase{"ext4 /dev/sda1 rw,usrquota,grpquota", false}, InMemoryCase{"tmpfs tmpfs rw", true},
                    InMemoryCase{"ramfs none rw", true}, InMemoryCase{"nfs4 server:/export rw", false},
                    InMemoryCase{"cifs //server/share rw", false}, InMemoryCase{"fuse.sshfs a@b:/ rw", false},
                    InMemoryCase{"btrfs /dev/sdd rw", false}, InMemoryCase{"vfat /dev/sde1 rw", false},
                    InMemoryCase{"zfs tank/home rw", false}, InMemoryCase{"ext4x /dev/sda1 rw", false}),
    [](const testing::TestParamInfo<InMemoryCase>& i) { return case_name(i.index, i.param.line); });

// A mount of the first kind at or below a mount whose lookups may wait goes to a child all the
// same: the path to it is looked up there (or, at the same point, it may be hidden there).
struct BelowCase {
    const char* what;
    std::vector<std::string> mounts;  // "mount point, type and source" each
    const char* point;                // the row looked at
    bool in_memory;
};
void PrintTo(const BelowCase& c, std::ostream* os) { *os << c.what; }
class BelowWaiting : public testing::TestWithParam<BelowCase> {};
TEST_P(BelowWaiting, AskedDirectlyOnlyWhereThePathIsInMemory) {
    std::string text;
    for (const std::string& m : GetParam().mounts) {
        const size_t cut = m.find(' ');
        text += "1 0 8:1 / " + m.substr(0, cut) + " rw - " + m.substr(cut + 1) + " rw\n";
    }
    auto t = parse(text);
    const mount_row* row = nullptr;
    for (int i = 0; i < t->count; i++) {
        if (strcmp(t->rows[i].mountpoint, GetParam().point) == 0) row = &t->rows[i];
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(stat_answers_from_memory(*row), GetParam().in_memory);
}
std::vector<std::string> many_fuse_mounts() {
    std::vector<std::string> m = {"/ ext4 /dev/vda"};
    for (int i = 0; i < 65; i++) m.push_back("/f" + std::to_string(i) + " fuse.sshfs a@b:/");
    m.push_back("/tmp tmpfs tmpfs");
    return m;
}
INSTANTIATE_TEST_SUITE_P(
    Table, BelowWaiting,
    testing::Values(
        BelowCase{"a tmpfs on an ext4 root", {"/ ext4 /dev/vda", "/tmp tmpfs tmpfs"}, "/tmp", true},
        BelowCase{"on an XFS root", {"/ xfs /dev/vda", "/tmp tmpfs tmpfs"}, "/tmp", true},
        BelowCase{"inside an NFS tree", {"/ ext4 /dev/vda", "/home nfs4 nas:/home", "/home/a/s tmpfs tmpfs"},
                  "/home/a/s", false},
        BelowCase{"beside an NFS tree", {"/ ext4 /dev/vda", "/home nfs4 nas:/home", "/homework tmpfs tmpfs"},
                  "/homework", true},
        BelowCase{"at a FUSE mount's point", {"/ ext4 /dev/vda", "/data fuse.sshfs a@b:/", "/data tmpfs tmpfs"},
                  "/data", false},
        BelowCase{"on an overlay root", {"/ overlay overlay", "/tmp tmpfs tmpfs"}, "/tmp", false},
        BelowCase{"below the automounter", {"/ ext4 /dev/vda", "/net autofs auto.net", "/net/x ext4 /dev/sdb"},
                  "/net/x", false},
        BelowCase{"on an NFS root", {"/ nfs 10.0.0.1:/root", "/srv ext4 /dev/sdb"}, "/srv", false},
        BelowCase{"more waiting mounts than are kept", many_fuse_mounts(), "/tmp", false},
        BelowCase{"an NFS mount whose source is too long",
                  {"/ ext4 /dev/vda", "/srv/n nfs nas:/" + std::string(300, 'x'), "/srv/n/t tmpfs tmpfs"}, "/srv/n/t",
                  false},
        BelowCase{"a mount whose point is too long",
                  {"/ ext4 /dev/vda", "/" + std::string(300, 'p') + " ext4 /dev/sdb", "/tmp tmpfs tmpfs"}, "/tmp",
                  false}),
    [](const testing::TestParamInfo<BelowCase>& i) { return case_name(i.index, i.param.what); });

// Mounts that answer from memory need no child: a node with only those reads them all where no
// process may be added, and beside mounts that needed one they keep their figures.
TEST(StatMounts, InMemoryMountsNeedNoChild) {
    auto local = table_of({}, {"/a", "/abc"});
    EXPECT_TRUE(stat_mounts(local.get(), statvfs_ops{nullptr, scripted_statvfs, no_fork}, FAR, -1));
    EXPECT_EQ(outcome(*local), (std::map<std::string, std::string>{
                                   {"/a", "ok 8192000 819200 737280 1000 100"},
                                   {"/abc", "ok 16384000 1638400 1474560 2000 200"},
                               }));
    auto mixed = table_of({"/b"}, {"/a", "/fail"});
    EXPECT_FALSE(stat_mounts(mixed.get(), statvfs_ops{nullptr, scripted_statvfs, no_fork}, FAR, -1));
    EXPECT_EQ(outcome(*mixed), (std::map<std::string, std::string>{
                                   {"/a", "ok 8192000 819200 737280 1000 100"},
                                   {"/fail", "error"},
                               }));
}

TEST(StatMounts, NoSecondChildNoLoss) {
    auto t = table_of({"/slow", "/a", "/b"});
    int forks = 0;
    EXPECT_TRUE(stat_mounts(t.get(), statvfs_ops{&forks, slow_statvfs, fork_once}, FAR, -1));
    EXPECT_EQ(forks, 2) << "a second child was tried";
    EXPECT_EQ(outcome(*t), (std::map<std::string, std::string>{
                               {"/slow", "ok 20480000 2048000 1843200 2500 250"},
                               {"/a", "ok 8192000 819200 737280 1000 100"},
                               {"/b", "ok 8192000 819200 737280 1000 100"},
                           }));
}

TEST(StatMounts, ThisMachinesMountsAllAnswer) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(proc, 0);
    std::unique_ptr<node_reading> r(new node_reading);
    clear_reading(r.get());
    read_proc_file(proc, "self/mountinfo", r.get());
    mount_table* t = &r->mounts;
    EXPECT_GT(t->count, 0) << "not even the root";
    EXPECT_TRUE(stat_mounts(t, system_statvfs(), FAR, proc));
    close(proc);
    for (int i = 0; i < t->count; i++) {
        EXPECT_TRUE(t->rows[i].answered) << describe(t->rows[i]);
        EXPECT_GE(t->rows[i].size_bytes, t->rows[i].free_bytes);
        EXPECT_GE(t->rows[i].free_bytes, t->rows[i].avail_bytes);
    }
}

}  // namespace
