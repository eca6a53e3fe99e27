// The Windows platform operations bound to kernel32, ntdll and iphlpapi: the binding and nothing
// else. The calls of the exposition are looked up by name when they are used, so that a system
// without one of them still runs the program and only that call's figures are missing.
#define PSAPI_VERSION 2  // K32GetProcessMemoryInfo from kernel32, no psapi.dll
#include <winsock2.h>  // ahead of windows.h, for the network headers
#include <ws2tcpip.h>
#include <windows.h>
#include <netioapi.h>
#include <winternl.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <string.h>

#include "sampling/windows/win_ops.h"

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "szExeFile holds UTF-16 code units");
static_assert(sizeof(win_process_entry::exe_file) == sizeof(PROCESSENTRY32W::szExeFile),
              "the entry's name buffer matches szExeFile");

namespace {

uint64_t filetime_count(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

int get_computer_name(void*, uint16_t* buf, uint32_t capacity) {
    DWORD size = capacity;
    return GetComputerNameW(reinterpret_cast<wchar_t*>(buf), &size) ? 1 : 0;
}

int get_system_times(void*, uint64_t* idle, uint64_t* kernel, uint64_t* user) {
    FILETIME i, k, u;
    if (!GetSystemTimes(&i, &k, &u)) return 0;
    *idle = filetime_count(i);
    *kernel = filetime_count(k);
    *user = filetime_count(u);
    return 1;
}

void sleep_ms(void*, uint32_t ms) { Sleep(ms); }

int global_memory_status(void*, win_memory_status* status) {
    MEMORYSTATUSEX m;
    memset(&m, 0, sizeof m);
    m.dwLength = sizeof m;
    if (!GlobalMemoryStatusEx(&m)) return 0;
    status->total_phys = m.ullTotalPhys;
    status->avail_phys = m.ullAvailPhys;
    status->total_page_file = m.ullTotalPageFile;
    status->avail_page_file = m.ullAvailPageFile;
    return 1;
}

uint64_t tick_count64(void*) { return GetTickCount64(); }

void* create_process_snapshot(void*) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    return snapshot == INVALID_HANDLE_VALUE ? nullptr : snapshot;
}

// Process32FirstW and Process32NextW share one shape: a fresh record per call, then a copy out.
int process_entry(void* snapshot, win_process_entry* entry, BOOL(WINAPI* step)(HANDLE, PROCESSENTRY32W*)) {
    PROCESSENTRY32W e;
    memset(&e, 0, sizeof e);
    e.dwSize = sizeof e;
    if (!step(snapshot, &e)) return 0;
    entry->pid = e.th32ProcessID;
    memcpy(entry->exe_file, e.szExeFile, sizeof entry->exe_file);
    entry->exe_file[MAX_PATH - 1] = 0;
    return 1;
}

int process_first(void*, void* snapshot, win_process_entry* entry) {
    return process_entry(snapshot, entry, Process32FirstW);
}

int process_next(void*, void* snapshot, win_process_entry* entry) {
    return process_entry(snapshot, entry, Process32NextW);
}

void* open_process(void*, uint32_t access, uint32_t pid) { return OpenProcess(access, FALSE, pid); }

int working_set_size(void*, void* process, uint64_t* bytes) {
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof counters);
    if (!K32GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
    *bytes = counters.WorkingSetSize;
    return 1;
}

void close_handle(void*, void* handle) { CloseHandle(handle); }

uint64_t system_time(void*) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return filetime_count(now);
}

// A function of a module this process has loaded (kernel32, ntdll), or nullptr.
template <typename F>
F loaded_function(const wchar_t* module, const char* name) {
    const HMODULE m = GetModuleHandleW(module);
    return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

uint32_t active_processor_count(void*, uint16_t group) {
    typedef DWORD(WINAPI * count_fn)(WORD);
    const count_fn f = loaded_function<count_fn>(L"kernel32.dll", "GetActiveProcessorCount");
    return f ? f(group) : 0;
}

uint16_t active_processor_group_count(void*) {
    typedef WORD(WINAPI * count_fn)(void);
    const count_fn f = loaded_function<count_fn>(L"kernel32.dll", "GetActiveProcessorGroupCount");
    return f ? f() : 0;
}

typedef NTSTATUS(NTAPI* query_fn)(ULONG, PVOID, ULONG, PULONG);
typedef NTSTATUS(NTAPI* query_ex_fn)(ULONG, PVOID, ULONG, PVOID, ULONG, PULONG);
const ULONG SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION_CLASS = 8;
const ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
const NTSTATUS STATUS_NOT_IMPLEMENTED_ = static_cast<NTSTATUS>(0xC0000002L);

// The plain query answers the calling thread's processor group only; the extended one takes the
// group. Where the extended one is missing or not implemented, the plain one serves group 0.
int processor_times(void*, uint16_t group, win_processor_times* rows, uint32_t capacity, uint32_t* count) {
    SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION info[WIN_GROUP_PROCESSORS];
    ULONG length = 0;
    NTSTATUS status = STATUS_NOT_IMPLEMENTED_;
    USHORT g = group;
    const query_ex_fn ex = loaded_function<query_ex_fn>(L"ntdll.dll", "NtQuerySystemInformationEx");
    if (ex) status = ex(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION_CLASS, &g, sizeof g, info, sizeof info, &length);
    if (status == STATUS_NOT_IMPLEMENTED_ && group == 0) {
        const query_fn plain = loaded_function<query_fn>(L"ntdll.dll", "NtQuerySystemInformation");
        if (plain) status = plain(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION_CLASS, info, sizeof info, &length);
    }
    if (!NT_SUCCESS(status)) return 0;
    uint32_t n = length / sizeof info[0];
    if (n > capacity) n = capacity;
    for (uint32_t i = 0; i < n; i++) {
        rows[i].idle = static_cast<uint64_t>(info[i].IdleTime.QuadPart);
        rows[i].kernel = static_cast<uint64_t>(info[i].KernelTime.QuadPart);
        rows[i].user = static_cast<uint64_t>(info[i].UserTime.QuadPart);
    }
    *count = n;
    return 1;
}

uint32_t logical_drive_strings(void*, uint16_t* buf, uint32_t capacity) {
    return GetLogicalDriveStringsW(capacity, reinterpret_cast<wchar_t*>(buf));
}

uint32_t drive_type(void*, const uint16_t* root) { return GetDriveTypeW(reinterpret_cast<const wchar_t*>(root)); }

int disk_free_space(void*, const uint16_t* root, win_disk_space* space) {
    ULARGE_INTEGER avail, total, free;
    if (!GetDiskFreeSpaceExW(reinterpret_cast<const wchar_t*>(root), &avail, &total, &free)) return 0;
    space->avail = avail.QuadPart;
    space->total = total.QuadPart;
    space->free = free.QuadPart;
    return 1;
}

int volume_information(void*, const uint16_t* root, win_volume_info* info) {
    DWORD max_component = 0, flags = 0;
    const DWORD capacity = sizeof info->fs_name / sizeof info->fs_name[0];
    if (!GetVolumeInformationW(reinterpret_cast<const wchar_t*>(root), nullptr, 0, nullptr, &max_component, &flags,
                               reinterpret_cast<wchar_t*>(info->fs_name), capacity)) {
        return 0;
    }
    info->fs_name[capacity - 1] = 0;
    info->flags = flags;
    return 1;
}

// iphlpapi is loaded from the system folder only, never from beside the program. GetIfTable2
// allocates the table itself; it is freed with FreeMibTable before the library is let go.
struct interface_table {
    HMODULE library;
    MIB_IF_TABLE2* table;
};

void* open_interface_table(void*, uint32_t* count) {
    // Static: the table's handle lives from the open to the free of one reading.
    static interface_table t;
    typedef DWORD(WINAPI * table_fn)(PMIB_IF_TABLE2*);
    t.library = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!t.library) return nullptr;
    const table_fn get = reinterpret_cast<table_fn>(reinterpret_cast<void*>(GetProcAddress(t.library, "GetIfTable2")));
    t.table = nullptr;
    if (!get || get(&t.table) != NO_ERROR || !t.table) {
        FreeLibrary(t.library);
        return nullptr;
    }
    *count = t.table->NumEntries;
    return &t;
}

void copy_units(uint16_t* out, size_t capacity, const wchar_t* text, size_t max_units) {
    size_t n = 0;
    for (; n + 1 < capacity && n < max_units && text[n]; n++) out[n] = static_cast<uint16_t>(text[n]);
    out[n] = 0;
}

int interface_row(void*, void* table, uint32_t i, win_interface_row* row) {
    const interface_table* t = static_cast<interface_table*>(table);
    if (i >= t->table->NumEntries) return 0;
    const MIB_IF_ROW2& r = t->table->Table[i];
    row->index = r.InterfaceIndex;
    row->type = r.Type;
    row->filter = r.InterfaceAndOperStatusFlags.FilterInterface ? 1 : 0;
    copy_units(row->alias, sizeof row->alias / sizeof row->alias[0], r.Alias, IF_MAX_STRING_SIZE + 1);
    row->in_octets = r.InOctets;
    row->in_ucast_pkts = r.InUcastPkts;
    row->in_nucast_pkts = r.InNUcastPkts;
    row->in_errors = r.InErrors;
    row->in_discards = r.InDiscards;
    row->out_octets = r.OutOctets;
    row->out_ucast_pkts = r.OutUcastPkts;
    row->out_nucast_pkts = r.OutNUcastPkts;
    row->out_errors = r.OutErrors;
    row->out_discards = r.OutDiscards;
    return 1;
}

void free_interface_table(void*, void* table) {
    interface_table* t = static_cast<interface_table*>(table);
    typedef VOID(WINAPI * free_fn)(PVOID);
    const free_fn release = reinterpret_cast<free_fn>(reinterpret_cast<void*>(GetProcAddress(t->library, "FreeMibTable")));
    if (release) release(t->table);
    FreeLibrary(t->library);
}

// Room for the whole process list: an entry per process and one per thread. Static storage, so
// nothing is allocated; pages that the answer does not reach are never touched.
const ULONG PROCESS_LIST_CAPACITY = 16u << 20;

void* query_system_processes(void*) {
    alignas(8) static unsigned char list[PROCESS_LIST_CAPACITY];
    const query_fn query = loaded_function<query_fn>(L"ntdll.dll", "NtQuerySystemInformation");
    ULONG length = 0;
    if (!query || !NT_SUCCESS(query(SYSTEM_PROCESS_INFORMATION_CLASS, list, sizeof list, &length))) return nullptr;
    return length >= sizeof(SYSTEM_PROCESS_INFORMATION) ? list : nullptr;
}

int next_system_process(void*, void** cursor, win_system_process* process) {
    if (!*cursor) return 0;
    const SYSTEM_PROCESS_INFORMATION* p = static_cast<const SYSTEM_PROCESS_INFORMATION*>(*cursor);
    process->pid = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(p->UniqueProcessId));
    copy_units(process->image_name, sizeof process->image_name / sizeof process->image_name[0],
               p->ImageName.Buffer ? p->ImageName.Buffer : L"", p->ImageName.Length / sizeof(wchar_t));
    process->kernel = static_cast<uint64_t>(p->KernelTime.QuadPart);
    process->user = static_cast<uint64_t>(p->UserTime.QuadPart);
    process->working_set = p->VirtualMemoryCounters.WorkingSetSize;
    *cursor = p->NextEntryOffset ? const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(p) + p->NextEntryOffset)
                                 : nullptr;
    return 1;
}

}  // namespace

win_ops kernel32_ops() {
    return {
        nullptr,
        get_computer_name,
        get_system_times,
        sleep_ms,
        global_memory_status,
        tick_count64,
        create_process_snapshot,
        process_first,
        process_next,
        open_process,
        working_set_size,
        close_handle,
        system_time,
        active_processor_count,
        active_processor_group_count,
        processor_times,
        logical_drive_strings,
        drive_type,
        disk_free_space,
        volume_information,
        open_interface_table,
        interface_row,
        free_interface_table,
        query_system_processes,
        next_system_process,
    };
}

