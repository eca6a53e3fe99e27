// The Linux sampler and the exposition's reading on a node with more processes than the table
// holds, and the processes' CPU-time clocks on a proc tree of another pid namespace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "proc_tree.h"
#include "ranked_pids.h"
#include "sampling/linux/proc_reader.h"
#include "sampling/ranking.h"

namespace {

const int64_t SEC = 1000000000;
const long TICKS = static_cast<long>(sysconf(_SC_CLK_TCK));
const int PROCESSES = 5000;

// The pids of a tree in the order its directory lists them.
std::vector<int32_t> listed_pids(int root_fd) {
    std::vector<int32_t> pids;
    for_each_pid(
        root_fd,
        [](void* ctx, int32_t pid) {
            static_cast<std::vector<int32_t>*>(ctx)->push_back(pid);
            return true;
        },
        &pids);
    return pids;
}

// A tree of 5000 idle processes whose resident sizes fall along the directory listing, so that
// the first 4096 listed are the largest of them; then two of the last listed stand out: `busy`
// uses half a CPU in the window (by its clock) and `big` is the largest in memory. With `alike`,
// every other process has the same size and no CPU time.
struct CrowdedTree {
    ProcTree tree{"normal"};
    FakeClocks clocks;
    int32_t busy = 0, big = 0, first_listed = 0;
    std::vector<int32_t> order;      // the pids in listing order
    std::vector<proc_row> expected;  // every process's keys as the sample should read them

    explicit CrowdedTree(bool alike) {
        for (const char* gone : {"1", "42", "1234", "99"}) tree.remove(gone);
        for (int pid = 1; pid <= PROCESSES; pid++) tree.write(std::to_string(pid) + "/stat", "");
        order = listed_pids(tree.fd());
        EXPECT_EQ(order.size(), static_cast<size_t>(PROCESSES));
        busy = order[order.size() - 2];
        big = order.back();
        first_listed = order.front();
        const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
        for (size_t k = 0; k < order.size(); k++) {
            const int32_t pid = order[k];
            const long pages = pid == big ? 1000000 : alike ? 100 : 10 + static_cast<long>(order.size() - k);
            tree.write(std::to_string(pid) + "/stat", proc_stat_line(pid, "p" + std::to_string(pid), 'S', 7, 3, pages));
            proc_row r = {};
            r.pid = pid;
            r.rss_kb = static_cast<int32_t>(pages * page_kib);
            r.cpu = pid == busy ? 50.0 : 0.0;
            expected.push_back(r);
        }
        clocks.cpu_ns[busy] = {SEC, SEC + SEC / 2};
    }
};

struct CrowdCase {
    const char* what;
    bool by_mem;
    bool alike;
};

void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.what; }

class CrowdedNode : public testing::TestWithParam<CrowdCase> {};

TEST_P(CrowdedNode, SampleKeepsTheLargestWhateverTheirPlaceInTheListing) {
    const CrowdCase& c = GetParam();
    CrowdedTree t(c.alike);
    std::unique_ptr<sys_snapshot> snap(new sys_snapshot);
    sample_linux(snap.get(), t.tree.fd(), t.clocks.ops(), c.by_mem);
    ASSERT_EQ(snap->ok, 1);
    ASSERT_EQ(snap->proc_count, MAX_PROCS) << "at most the table";
    EXPECT_EQ(snap->proc_total, PROCESSES) << "yet every process counted";
    std::set<int32_t> kept;
    for (int i = 0; i < snap->proc_count; i++) kept.insert(snap->processes[i].pid);
    EXPECT_EQ(kept.size(), static_cast<size_t>(MAX_PROCS)) << "no process twice";

    ASSERT_EQ(rank_processes(snap.get(), c.by_mem, MAX_PROCS), MAX_PROCS);
    EXPECT_EQ(pids_of(snap->processes, MAX_PROCS), ranked_pids(t.expected, c.by_mem, MAX_PROCS));
    EXPECT_EQ(snap->processes[0].pid, c.by_mem ? t.big : t.busy);
    // Next: by CPU the largest of the idle; by memory the first listed, or among equals the busy.
    EXPECT_EQ(snap->processes[1].pid, !c.by_mem ? t.big : c.alike ? t.busy : t.first_listed);
}

TEST_P(CrowdedNode, ReadingRowsKeepTheLargestWhateverTheirPlaceInTheListing) {
    const CrowdCase& c = GetParam();
    CrowdedTree t(c.alike);
    t.clocks.cpu_ns[t.busy] = {900 * SEC};  // cumulative: the most CPU time of all
    std::unique_ptr<node_reading> r(new node_reading);
    read_node_linux(r.get(), t.tree.fd(), true, t.clocks.ops(), fixed_host_ops(), c.by_mem);
    ASSERT_EQ(r->proc_rows, MAX_PROCS);
    EXPECT_EQ(r->procs_in_state['S'], PROCESSES) << "every process counted";
    // The others' clocks are refused: their tick counts, 7 + 3 each.
    std::vector<proc_row> expected = t.expected;
    for (proc_row& e : expected) e.cpu = e.pid == t.busy ? 900.0 : 10.0 / TICKS;
    ASSERT_EQ(rank_rows(r->processes, r->proc_rows, c.by_mem, MAX_PROCS), MAX_PROCS);
    EXPECT_EQ(pids_of(r->processes, MAX_PROCS), ranked_pids(expected, c.by_mem, MAX_PROCS));
    EXPECT_EQ(r->processes[0].pid, c.by_mem ? t.big : t.busy);
}

INSTANTIATE_TEST_SUITE_P(Table, CrowdedNode,
                         testing::Values(CrowdCase{"by_cpu", false, false}, CrowdCase{"by_memory", true, false},
                                         CrowdCase{"by_cpu_all_else_alike", false, true},
                                         CrowdCase{"by_memory_all_else_alike", true, true}),
                         [](const testing::TestParamInfo<CrowdCase>& p) { return case_name(p.index, p.param.what); });

// What "self" of the tree says decides whether the processes' CPU-time clocks are read: only
// when it names this program's own pid do the tree's pids mean what the clocks look up. Process 1
// of the "normal" tree has used 0.5 s by its clock and a quarter of a second by its tick counts
// over a window of 1 s.
struct SelfCase {
    const char* what;
    std::string (*self)(int own);  // the link's target; empty: no link
    bool directory;                // "self" is a directory instead
    bool clocks_read;
};

void PrintTo(const SelfCase& c, std::ostream* os) { *os << c.what; }

class ProcSelf : public testing::TestWithParam<SelfCase> {};

TEST_P(ProcSelf, ClocksOnlyWhereSelfIsThisProgram) {
    const SelfCase& c = GetParam();
    ProcTree tree("normal");
    tree.link_self(c.self(static_cast<int>(getpid())));
    if (c.directory) tree.write("self/stat", "1 (x) S 0\n");
    FakeClocks clocks;
    clocks.cpu_ns[1] = {SEC, SEC + SEC / 2};
    clocks.between = [&] { tree.write("1/stat", proc_stat_line(1, "init", 'S', 300 + TICKS / 4, 200, 2500)); };
    std::unique_ptr<sys_snapshot> snap(new sys_snapshot);
    sample_linux(snap.get(), tree.fd(), clocks.ops(), false);
    ASSERT_EQ(snap->ok, 1);
    const proc_row* init = nullptr;
    for (int i = 0; i < snap->proc_count; i++) {
        if (snap->processes[i].pid == 1) init = &snap->processes[i];
    }
    ASSERT_NE(init, nullptr);
    EXPECT_NEAR(init->cpu, c.clocks_read ? 50.0 : 25.0, 1e-9);
    const bool any_read = std::any_of(clocks.events.begin(), clocks.events.end(),
                                      [](const std::string& e) { return e.rfind("read ", 0) == 0; });
    EXPECT_EQ(any_read, c.clocks_read) << "no clock is read at all on another namespace's tree";

    FakeClocks cumulative;
    cumulative.cpu_ns[1] = {2500000001};
    std::unique_ptr<node_reading> r(new node_reading);
    read_node_linux(r.get(), tree.fd(), true, cumulative.ops(), fixed_host_ops());
    const proc_row* row = nullptr;
    for (int i = 0; i < r->proc_rows; i++) {
        if (r->processes[i].pid == 1) row = &r->processes[i];
    }
    ASSERT_NE(row, nullptr);
    EXPECT_DOUBLE_EQ(row->cpu, c.clocks_read ? 2.500000001 : static_cast<double>(300 + TICKS / 4 + 200) / TICKS);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProcSelf,
    testing::Values(SelfCase{"own_pid", [](int own) { return std::to_string(own); }, false, true},
                    SelfCase{"host_pid_of_a_child_namespace", [](int own) { return std::to_string(own + 4000); }, false, false},
                    SelfCase{"no_self", [](int) { return std::string(); }, false, false},
                    SelfCase{"self_a_directory", [](int) { return std::string(); }, true, false},
                    SelfCase{"leading_zero", [](int own) { return "0" + std::to_string(own); }, false, false},
                    SelfCase{"trailing_text", [](int own) { return std::to_string(own) + "x"; }, false, false},
                    SelfCase{"not_a_number", [](int) { return std::string("self"); }, false, false}),
    [](const testing::TestParamInfo<SelfCase>& p) { return case_name(p.index, p.param.what); });

}  // namespace
