/*
 * Builds a win_ops table in which each operation is a lambda that reads its answers from a Fake
 * passed through the ctx pointer, so the Windows reading logic runs against a script on any
 * platform. Fake's fields fall into two groups. The script is set before a reading to choose what
 * each operation returns or whether it fails. The observed fields are updated by the lambdas:
 * `calls` records the order of the clock, sleep, name, memory, tick, processor, process-list,
 * performance and page-file operations, and counters pair opened process lists and interface
 * tables with their releases. Scripts that change between readings are indexed by a count of
 * readings or queries, and the last entry repeats. The Fake must outlive the ops built for it,
 * because every lambda reaches it through ctx.
 */
#pragma once
// A scripted fake of the Windows platform operations: each operation answers from the script and
// records what it was asked, so that the Windows logic runs on every platform.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "sampling/windows/win_ops.h"

// One logical drive, found by `root`: type feeds the drive-type query, fs and flags the volume
// query, and space the free-space query.
struct FakeDrive {
    std::u16string root;
    uint32_t type;
    bool described;  // GetVolumeInformationW answers
    std::u16string fs;
    uint32_t flags;
    bool space_ok;  // GetDiskFreeSpaceExW answers
    win_disk_space space;
};

struct Fake {
    // Script.
    bool name_ok = true;
    std::u16string name = u"NODE-7";
    bool memory_ok = true;
    win_memory_status memory{16ull << 30, 6ull << 30, 24ull << 30, 20ull << 30};
    uint64_t ticks = 2500;
    // The clock: each read moves it on by `clock_step`, each wait by the time waited.
    uint64_t now = 116444736000000000ull + 1700000000ull * 10000000ull;  // 2023-11-14 22:13:20 UTC
    // 0 keeps the clock still between reads. With a step of s, consecutive reads return now, now +
    // s, now + 2s.
    uint64_t clock_step = 0;
    // The exposition's operations.
    uint32_t processor_count = 2;
    uint16_t group_count = 1;
    // One group of two processors; a group's index in the outer vector is the group number passed
    // to processor_times.
    std::vector<std::vector<win_processor_times>> groups{{{100, 300, 50}, {200, 250, 70}}};
    // -1 matches no group. Set to a group number, that group's query fails in every reading.
    int failing_group = -1;
    // The processors' times of the readings after the first (the last stays); none: every
    // reading is the first. A reading is one query of group 0 and of each group after it.
    std::vector<std::vector<std::vector<win_processor_times>>> later_groups;
    // Readings count from 0, so 0 makes every reading fail and the default lets the first 99
    // answer.
    size_t processors_failing_from = 99;  // readings at and after this one fail
    // Counts the readings begun, one for each query of group 0.
    size_t processor_readings = 0;
    // Each root ends with its own zero, eight units in all; logical_drive_strings adds one more
    // zero, which closes the list.
    std::u16string drive_list = std::u16string(u"C:\\") + u'\0' + u"D:\\" + u'\0';
    bool drive_list_ok = true;
    // C: is a fixed NTFS drive with space figures; D: is a read-only CD drive whose volume and
    // space queries both answer.
    std::vector<FakeDrive> drives{{u"C:\\", WIN_DRIVE_FIXED, true, u"NTFS", 0, true, {60, 100, 70}},
                                  {u"D:\\", WIN_DRIVE_CDROM, true, u"CDFS", WIN_FILE_READ_ONLY_VOLUME, true, {0, 650, 0}}};
    bool interface_table_ok = true;
    std::vector<win_interface_row> interfaces;
    bool system_processes_ok = true;
    std::vector<win_system_process> system_processes;
    // The lists after the first, in turn (the last stays); none: every list is the first.
    std::vector<std::vector<win_system_process>> later_process_lists;
    // Queries count from 0, failed ones included; the default lets the first 99 answer.
    size_t failing_process_list = 99;                      // the query of this list fails
    std::map<uint32_t, std::vector<win_thread>> threads;  // by pid; a process not here has waiting threads
    bool performance_ok = true;
    win_performance_info performance{262144, 4096};  // 1 GiB of system cache
    bool page_files_ok = true;
    std::vector<win_page_file> page_file_rows{{4ull << 30, 1ull << 30}};
    std::map<uint32_t, std::u16string> registry{{WIN_PROCESSOR_NAME, u"  Fake(R) CPU 9000 @ 3.00GHz  "},
                                                {WIN_PRODUCT_NAME, u"Windows Server 2022 Datacenter"},
                                                {WIN_DISPLAY_VERSION, u"21H2"}};
    bool version_ok = true;
    win_os_version version{10, 0, 20348, 9};
    // Observed.
    std::vector<std::string> calls;
    std::vector<uint32_t> sleeps;
    int opens = 0;  // processes opened: none, ever
    size_t process_lists = 0;
    // Goes up for each answered process query and down for each end call; 0 after a reading means
    // every opened list was ended.
    int lists_open = 0;
    // Equal to interface_tables_freed once each table that was handed out has been freed.
    int interface_tables_open = 0;
    int interface_tables_freed = 0;

    // Returns the scripted drive whose root equals the zero-terminated UTF-16 string, or null; the
    // drive lambdas turn null into a failure or type 1.
    const FakeDrive* drive(const uint16_t* root) const {
        for (const FakeDrive& d : drives) {
            if (std::u16string(reinterpret_cast<const char16_t*>(root)) == d.root) return &d;
        }
        return nullptr;
    }
    // Returns the process list for query n. Query 0, or every query when no later lists are
    // scripted, gets system_processes; query n gets later_process_lists[n - 1], clamped to the
    // last. With two later lists, query 5 gets the second.
    const std::vector<win_system_process>& list(size_t n) const {
        if (n == 0 || later_process_lists.empty()) return system_processes;
        return later_process_lists[n - 1 < later_process_lists.size() ? n - 1 : later_process_lists.size() - 1];
    }
};

// Rows carry their own label in `what`.
template <typename Row>
std::string labelled(const testing::TestParamInfo<Row>& p) {
    // Names each parameterized case with case_name, using its index and `what`.
    return case_name(p.index, p.param.what);
}

inline Fake* fake_of(void* ctx) { return static_cast<Fake*>(ctx); }

inline win_ops ops_for(Fake* f) {
    win_ops ops;
    ops.ctx = f;
    ops.get_computer_name = [](void* ctx, uint16_t* buf, uint32_t capacity) -> int {
        Fake* k = fake_of(ctx);
        k->calls.push_back("name");
        if (!k->name_ok) return 0;
        // Callers must offer 256 units. The name is cut to capacity - 1 units so that the
        // terminator always fits.
        EXPECT_EQ(capacity, 256u);
        for (uint32_t i = 0; i < capacity; i++) buf[i] = 0xABCD;  // garbage after the terminator
        size_t n = 0;
        for (; n < k->name.size() && n < capacity - 1; n++) buf[n] = k->name[n];
        buf[n] = 0;
        return 1;
    };
    ops.sleep_ms = [](void* ctx, uint32_t ms) {
        fake_of(ctx)->calls.push_back("sleep");
        fake_of(ctx)->sleeps.push_back(ms);
        // A wait of ms milliseconds moves the clock by ms * 10000, so the clock counts
        // 100-nanosecond units: a 1000 ms sleep moves it 10000000 on.
        fake_of(ctx)->now += uint64_t{ms} * 10000;
    };
    ops.global_memory_status = [](void* ctx, win_memory_status* status) -> int {
        Fake* k = fake_of(ctx);
        k->calls.push_back("memory");
        if (!k->memory_ok) return 0;
        *status = k->memory;
        return 1;
    };
    ops.tick_count64 = [](void* ctx) -> uint64_t {
        fake_of(ctx)->calls.push_back("ticks");
        return fake_of(ctx)->ticks;
    };
    ops.system_time = [](void* ctx) -> uint64_t {
        Fake* k = fake_of(ctx);
        k->calls.push_back("clock");
        // Returns the time before the step is added, so a reading's first clock read sees `now`
        // unchanged.
        const uint64_t t = k->now;
        k->now += k->clock_step;
        return t;
    };
    ops.active_processor_count = [](void* ctx, uint16_t group) -> uint32_t {
        Fake* k = fake_of(ctx);
        // Only the count over all groups is expected to be asked for.
        EXPECT_EQ(group, WIN_ALL_PROCESSOR_GROUPS);
        return k->processor_count;
    };
    ops.active_processor_group_count = [](void* ctx) -> uint16_t { return fake_of(ctx)->group_count; };
    ops.processor_times = [](void* ctx, uint16_t group, win_processor_times* rows, uint32_t capacity,
                             uint32_t* count) -> int {
        Fake* k = fake_of(ctx);
        k->calls.push_back("processors " + std::to_string(group));
        EXPECT_EQ(capacity, uint32_t{WIN_GROUP_PROCESSORS});
        // Each query of group 0 starts a new reading, and queries of later groups belong to the
        // reading it began. Reading 0 uses `groups`; reading r uses later_groups[min(r, size) -
        // 1]. With two later sets, readings 1, 2 and 5 use sets 0, 1 and 1.
        if (group == 0) k->processor_readings++;
        const size_t reading = k->processor_readings - 1;
        if (reading >= k->processors_failing_from) return 0;
        const std::vector<std::vector<win_processor_times>>& groups =
            reading == 0 || k->later_groups.empty() ? k->groups
                                                    : k->later_groups[std::min(reading, k->later_groups.size()) - 1];
        // A failing group, or a group beyond those scripted for this reading, answers 0.
        if (group == k->failing_group || group >= groups.size()) return 0;
        const std::vector<win_processor_times>& g = groups[group];
        uint32_t n = 0;
        // Copies at most capacity rows and reports how many it wrote.
        for (; n < g.size() && n < capacity; n++) rows[n] = g[n];
        *count = n;
        return 1;
    };
    ops.logical_drive_strings = [](void* ctx, uint16_t* buf, uint32_t capacity) -> uint32_t {
        Fake* k = fake_of(ctx);
        if (!k->drive_list_ok) return 0;
        const uint32_t n = static_cast<uint32_t>(k->drive_list.size());
        // A buffer that is too small gets back the size it needs, terminator included, and nothing
        // is written. With the default 8-unit list, capacity must be at least 9.
        if (n + 1 > capacity) return n + 1;
        for (uint32_t i = 0; i < n; i++) buf[i] = k->drive_list[i];
        buf[n] = 0;
        // On success the returned count leaves out the final zero.
        return n;
    };
    ops.drive_type = [](void* ctx, const uint16_t* root) -> uint32_t {
        const FakeDrive* d = fake_of(ctx)->drive(root);
        return d ? d->type : 1;  // DRIVE_NO_ROOT_DIR
    };
    ops.volume_information = [](void* ctx, const uint16_t* root, win_volume_info* info) -> int {
        const FakeDrive* d = fake_of(ctx)->drive(root);
        if (!d || !d->described) return 0;
        size_t n = 0;
        // Copies at most 31 units and then a terminator, so a longer file-system name comes out
        // cut.
        for (; n < d->fs.size() && n < 31; n++) info->fs_name[n] = d->fs[n];
        info->fs_name[n] = 0;
        info->flags = d->flags;
        return 1;
    };
    ops.disk_free_space = [](void* ctx, const uint16_t* root, win_disk_space* space) -> int {
        const FakeDrive* d = fake_of(ctx)->drive(root);
        if (!d || !d->space_ok) return 0;
        *space = d->space;
        return 1;
    };
    ops.open_interface_table = [](void* ctx, uint32_t* count) -> void* {
        Fake* k = fake_of(ctx);
        if (!k->interface_table_ok) return nullptr;
        k->interface_tables_open++;
        *count = static_cast<uint32_t>(k->interfaces.size());
        // The vector's own address serves as the table handle, and interface_row and
        // free_interface_table both check it.
        return &k->interfaces;
    };
    ops.interface_row = [](void* ctx, void* table, uint32_t i, win_interface_row* row) -> int {
        Fake* k = fake_of(ctx);
        EXPECT_EQ(table, &k->interfaces);
        // Rows past the end answer 0.
        if (i >= k->interfaces.size()) return 0;
        *row = k->interfaces[i];
        return 1;
    };
    ops.free_interface_table = [](void* ctx, void* table) {
        EXPECT_EQ(table, &fake_of(ctx)->interfaces);
        fake_of(ctx)->interface_tables_freed++;
    };
    ops.query_system_processes = [](void* ctx) -> void* {
        Fake* k = fake_of(ctx);
        // Every query takes the next list number, whether it fails or not, so a failed query still
        // moves later queries on to the next scripted list.
        const size_t n = k->process_lists++;
        k->calls.push_back("processes");
        if (!k->system_processes_ok || n == k->failing_process_list) return nullptr;
        k->lists_open++;
        // The cursor is the position in the list, from 1, and the list's number above 16 bits.
        return reinterpret_cast<void*>((uintptr_t{n} << 16) | 1);
    };
    ops.next_system_process = [](void* ctx, void** cursor, win_system_process* p) -> int {
        Fake* k = fake_of(ctx);
        const uintptr_t c = reinterpret_cast<uintptr_t>(*cursor);
        const std::vector<win_system_process>& list = k->list(c >> 16);
        // Position 0, or a position past the list, ends the walk; position `at` gives row at - 1.
        const uintptr_t at = c & 0xFFFF;
        if (at == 0 || at > list.size()) return 0;
        *p = list[at - 1];
        // Points into the scripted list; process_thread expects this pointer to be set.
        p->entry = &list[at - 1];
        *cursor = reinterpret_cast<void*>(c + 1);
        return 1;
    };
    ops.process_thread = [](void* ctx, const win_system_process* p, uint32_t i, win_thread* t) -> int {
        Fake* k = fake_of(ctx);
        EXPECT_NE(p->entry, nullptr);
        // Indexes at or past the process's own thread count answer 0, whatever is scripted.
        if (i >= p->threads) return 0;
        const auto scripted = k->threads.find(p->pid);
        // A pid with no script, or an index past its scripted threads, gets a waiting thread.
        if (scripted == k->threads.end() || i >= scripted->second.size()) {
            *t = {WIN_THREAD_WAITING, 6};  // UserRequest
        } else {
            *t = scripted->second[i];
        }
        return 1;
    };
    // Balances the increment that an answered query makes to lists_open.
    ops.end_system_processes = [](void* ctx) { fake_of(ctx)->lists_open--; };
    ops.performance_info = [](void* ctx, win_performance_info* info) -> int {
        Fake* k = fake_of(ctx);
        k->calls.push_back("performance");
        if (!k->performance_ok) return 0;
        *info = k->performance;
        return 1;
    };
    ops.page_files = [](void* ctx, win_page_file* rows, uint32_t capacity, uint32_t* count) -> int {
        Fake* k = fake_of(ctx);
        k->calls.push_back("page files");
        if (!k->page_files_ok) return 0;
        uint32_t n = 0;
        // Copies at most capacity rows and reports how many it wrote.
        for (; n < k->page_file_rows.size() && n < capacity; n++) rows[n] = k->page_file_rows[n];
        *count = n;
        return 1;
    };
    ops.registry_string = [](void* ctx, win_registry_string which, uint16_t* buf, uint32_t capacity) -> int {
        Fake* k = fake_of(ctx);
        const auto v = k->registry.find(which);
        // A key that is not in the map answers 0 and leaves the buffer untouched.
        if (v == k->registry.end()) return 0;
        for (uint32_t i = 0; i < capacity; i++) buf[i] = 0xABCD;  // garbage after the terminator
        size_t n = 0;
        // The value is cut to capacity - 1 units so that the terminator fits.
        for (; n < v->second.size() && n < capacity - 1; n++) buf[n] = v->second[n];
        buf[n] = 0;
        return 1;
    };
    ops.os_version = [](void* ctx, win_os_version* v) -> int {
        Fake* k = fake_of(ctx);
        if (!k->version_ok) return 0;
        *v = k->version;
        return 1;
    };
    return ops;
}
