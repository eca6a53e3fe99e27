#pragma once
// A scripted fake of the Windows platform operations: each operation answers from the script and
// records what it was asked, so that the Windows logic runs on every platform.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "sampling/windows/win_ops.h"

struct FakeProcess {
    uint32_t pid;
    std::u16string name;
    bool openable;
    bool queryable;
    uint64_t working_set;
};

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
    std::vector<std::array<uint64_t, 3>> times;  // idle, kernel, user per reading
    size_t times_failing_from = 99;              // readings at and after this index fail
    bool memory_ok = true;
    win_memory_status memory{16ull << 30, 6ull << 30, 24ull << 30, 20ull << 30};
    uint64_t ticks = 2500;
    uint64_t now = 116444736000000000ull + 1700000000ull * 10000000ull;  // 2023-11-14 22:13:20 UTC
    bool snapshot_ok = true;
    std::vector<FakeProcess> processes;
    // The exposition's operations.
    uint32_t processor_count = 2;
    uint16_t group_count = 1;
    std::vector<std::vector<win_processor_times>> groups{{{100, 300, 50}, {200, 250, 70}}};
    int failing_group = -1;
    std::u16string drive_list = std::u16string(u"C:\\") + u'\0' + u"D:\\" + u'\0';
    bool drive_list_ok = true;
    std::vector<FakeDrive> drives{{u"C:\\", WIN_DRIVE_FIXED, true, u"NTFS", 0, true, {60, 100, 70}},
                                  {u"D:\\", WIN_DRIVE_CDROM, true, u"CDFS", WIN_FILE_READ_ONLY_VOLUME, true, {0, 650, 0}}};
    bool interface_table_ok = true;
    std::vector<win_interface_row> interfaces;
    bool system_processes_ok = true;
    std::vector<win_system_process> system_processes;
    // Observed.
    std::vector<std::string> calls;
    std::vector<uint32_t> sleeps;
    std::set<uintptr_t> open_handles;
    uintptr_t next_handle = 0x100;
    int bad_closes = 0;
    int opens = 0;
    size_t cursor = 0;
    size_t times_calls = 0;
    int interface_tables_open = 0;
    int interface_tables_freed = 0;

    const FakeDrive* drive(const uint16_t* root) const {
        for (const FakeDrive& d : drives) {
            if (std::u16string(reinterpret_cast<const char16_t*>(root)) == d.root) return &d;
        }
        return nullptr;
    }
    void* new_handle() {
        open_handles.insert(next_handle);
        return reinterpret_cast<void*>(next_handle++);
    }
    bool fill(win_process_entry* entry) {
        if (cursor >= processes.size()) return false;
        const FakeProcess& p = processes[cursor++];
        memset(entry->exe_file, 0xAB, sizeof entry->exe_file);  // garbage after the terminator
        entry->pid = p.pid;
        size_t n = 0;
        for (; n < p.name.size() && n < 259; n++) entry->exe_file[n] = p.name[n];
        entry->exe_file[n] = 0;
        return true;
    }
};

// Rows carry their own label in `what`.
template <typename Row>
std::string labelled(const testing::TestParamInfo<Row>& p) {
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
        EXPECT_EQ(capacity, 256u);
        for (uint32_t i = 0; i < capacity; i++) buf[i] = 0xABCD;  // garbage after the terminator
        size_t n = 0;
        for (; n < k->name.size() && n < capacity - 1; n++) buf[n] = k->name[n];
        buf[n] = 0;
        return 1;
    };
    ops.get_system_times = [](void* ctx, uint64_t* idle, uint64_t* kernel, uint64_t* user) -> int {
        Fake* k = fake_of(ctx);
        k->calls.push_back("times");
        const size_t i = k->times_calls++;
        if (i >= k->times_failing_from || i >= k->times.size()) return 0;
        *idle = k->times[i][0];
        *kernel = k->times[i][1];
        *user = k->times[i][2];
        return 1;
    };
    ops.sleep_ms = [](void* ctx, uint32_t ms) {
        fake_of(ctx)->calls.push_back("sleep");
        fake_of(ctx)->sleeps.push_back(ms);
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
    ops.create_process_snapshot = [](void* ctx) -> void* {
        Fake* k = fake_of(ctx);
        k->calls.push_back("snapshot");
        return k->snapshot_ok ? k->new_handle() : nullptr;
    };
    ops.process_first = [](void* ctx, void*, win_process_entry* e) -> int {
        fake_of(ctx)->cursor = 0;
        return fake_of(ctx)->fill(e);
    };
    ops.process_next = [](void* ctx, void*, win_process_entry* e) -> int { return fake_of(ctx)->fill(e); };
    ops.open_process = [](void* ctx, uint32_t access, uint32_t pid) -> void* {
        Fake* k = fake_of(ctx);
        EXPECT_EQ(access, 0x1010u);
        k->opens++;
        for (const FakeProcess& p : k->processes) {
            if (p.pid == pid) return p.openable ? k->new_handle() : nullptr;
        }
        return nullptr;
    };
    ops.working_set_size = [](void* ctx, void* process, uint64_t* bytes) -> int {
        Fake* k = fake_of(ctx);
        EXPECT_TRUE(k->open_handles.count(reinterpret_cast<uintptr_t>(process)));
        // Handles are given out in walk order after the snapshot's; find the process by its cursor.
        const FakeProcess& p = k->processes[k->cursor - 1];
        if (!p.queryable) return 0;
        *bytes = p.working_set;
        return 1;
    };
    ops.close_handle = [](void* ctx, void* handle) {
        Fake* k = fake_of(ctx);
        if (!k->open_handles.erase(reinterpret_cast<uintptr_t>(handle))) k->bad_closes++;
    };
    ops.system_time = [](void* ctx) -> uint64_t {
        fake_of(ctx)->calls.push_back("clock");
        return fake_of(ctx)->now;
    };
    ops.active_processor_count = [](void* ctx, uint16_t group) -> uint32_t {
        Fake* k = fake_of(ctx);
        EXPECT_EQ(group, WIN_ALL_PROCESSOR_GROUPS);
        return k->processor_count;
    };
    ops.active_processor_group_count = [](void* ctx) -> uint16_t { return fake_of(ctx)->group_count; };
    ops.processor_times = [](void* ctx, uint16_t group, win_processor_times* rows, uint32_t capacity,
                             uint32_t* count) -> int {
        Fake* k = fake_of(ctx);
        k->calls.push_back("processors " + std::to_string(group));
        EXPECT_EQ(capacity, uint32_t{WIN_GROUP_PROCESSORS});
        if (group == k->failing_group || group >= k->groups.size()) return 0;
        const std::vector<win_processor_times>& g = k->groups[group];
        uint32_t n = 0;
        for (; n < g.size() && n < capacity; n++) rows[n] = g[n];
        *count = n;
        return 1;
    };
    ops.logical_drive_strings = [](void* ctx, uint16_t* buf, uint32_t capacity) -> uint32_t {
        Fake* k = fake_of(ctx);
        if (!k->drive_list_ok) return 0;
        const uint32_t n = static_cast<uint32_t>(k->drive_list.size());
        if (n + 1 > capacity) return n + 1;
        for (uint32_t i = 0; i < n; i++) buf[i] = k->drive_list[i];
        buf[n] = 0;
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
        return &k->interfaces;
    };
    ops.interface_row = [](void* ctx, void* table, uint32_t i, win_interface_row* row) -> int {
        Fake* k = fake_of(ctx);
        EXPECT_EQ(table, &k->interfaces);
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
        if (!k->system_processes_ok) return nullptr;
        // The cursor is the position in the list, from 1.
        return reinterpret_cast<void*>(uintptr_t{1});
    };
    ops.next_system_process = [](void* ctx, void** cursor, win_system_process* p) -> int {
        Fake* k = fake_of(ctx);
        const uintptr_t at = reinterpret_cast<uintptr_t>(*cursor);
        if (at == 0 || at > k->system_processes.size()) return 0;
        *p = k->system_processes[at - 1];
        *cursor = reinterpret_cast<void*>(at + 1);
        return 1;
    };
    return ops;
}
