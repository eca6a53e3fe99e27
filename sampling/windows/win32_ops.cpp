// The Windows platform operations bound to kernel32, ntdll, advapi32 and iphlpapi: the binding
// and nothing else. The calls beyond kernel32's original set are looked up by name when they are
// used, so that a system without one of them still runs the program and only that call's figures
// are missing.
#define PSAPI_VERSION 2  // K32GetPerformanceInfo from kernel32, no psapi.dll
#include <winsock2.h>  // ahead of windows.h, for the network headers
#include <ws2tcpip.h>
#include <windows.h>
#include <netioapi.h>
#include <winternl.h>
#include <psapi.h>
#include <string.h>

#include "sampling/windows/win_ops.h"

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "the system's names are UTF-16 code units");

namespace {

uint64_t filetime_count(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

int get_computer_name(void*, uint16_t* buf, uint32_t capacity) {
    DWORD size = capacity;
    return GetComputerNameW(reinterpret_cast<wchar_t*>(buf), &size) ? 1 : 0;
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

// A function of a module this process has loaded (kernel32, ntdll), or nullptr.
template <typename F>
F loaded_function(const wchar_t* module, const char* name) {
    const HMODULE m = GetModuleHandleW(module);
    return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// The precise clock (Windows 8 and later) where there is one: the plain one moves in steps of the
// timer tick, some 16 ms, a fifth of the CPU window.
uint64_t system_time(void*) {
    typedef VOID(WINAPI * time_fn)(LPFILETIME);
    const time_fn precise = loaded_function<time_fn>(L"kernel32.dll", "GetSystemTimePreciseAsFileTime");
    FILETIME now;
    if (precise) {
        precise(&now);
    } else {
        GetSystemTimeAsFileTime(&now);
    }
    return filetime_count(now);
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

// The process list lives in pages asked of the system for its size, and given back once it is read:
// no storage of the program's own grows with the node's process count.
struct process_list {
    unsigned char* base;
    ULONG length;  // bytes the query wrote
};

process_list* the_process_list() {
    static process_list list;
    return &list;
}

const NTSTATUS STATUS_INFO_LENGTH_MISMATCH_ = static_cast<NTSTATUS>(0xC0000004L);

void* query_system_processes(void*) {
    process_list* list = the_process_list();
    list->base = nullptr;
    const query_fn query = loaded_function<query_fn>(L"ntdll.dll", "NtQuerySystemInformation");
    if (!query) return nullptr;
    ULONG wanted = 0;
    query(SYSTEM_PROCESS_INFORMATION_CLASS, nullptr, 0, &wanted);
    // The list can grow between the calls: room for an eighth more, and a few tries.
    for (int attempt = 0; attempt < 4; attempt++) {
        // Whole 64 KiB granules, at least one, however little the call asked for.
        const SIZE_T size = (static_cast<SIZE_T>(wanted) + wanted / 8 + 0x10000) & ~static_cast<SIZE_T>(0xFFFF);
        void* pages = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!pages) return nullptr;
        ULONG length = 0;
        const NTSTATUS status = query(SYSTEM_PROCESS_INFORMATION_CLASS, pages, static_cast<ULONG>(size), &length);
        if (NT_SUCCESS(status) && length >= sizeof(SYSTEM_PROCESS_INFORMATION) && length <= size) {
            list->base = static_cast<unsigned char*>(pages);
            list->length = length;
            return pages;
        }
        VirtualFree(pages, 0, MEM_RELEASE);
        if (status != STATUS_INFO_LENGTH_MISMATCH_) return nullptr;
        wanted = length > size ? length : static_cast<ULONG>(size * 2);
    }
    return nullptr;
}

void end_system_processes(void*) {
    process_list* list = the_process_list();
    if (list->base) VirtualFree(list->base, 0, MEM_RELEASE);
    list->base = nullptr;
}

// Whether `bytes` from `at` lie within the list the query wrote.
bool within_list(const void* at, size_t bytes) {
    const process_list* list = the_process_list();
    const unsigned char* p = static_cast<const unsigned char*>(at);
    return list->base && p >= list->base && bytes <= list->length && static_cast<size_t>(p - list->base) <= list->length - bytes;
}

int next_system_process(void*, void** cursor, win_system_process* process) {
    if (!*cursor || !within_list(*cursor, sizeof(SYSTEM_PROCESS_INFORMATION))) return 0;
    const SYSTEM_PROCESS_INFORMATION* p = static_cast<const SYSTEM_PROCESS_INFORMATION*>(*cursor);
    process->pid = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(p->UniqueProcessId));
    copy_units(process->image_name, sizeof process->image_name / sizeof process->image_name[0],
               p->ImageName.Buffer ? p->ImageName.Buffer : L"", p->ImageName.Length / sizeof(wchar_t));
    process->kernel = static_cast<uint64_t>(p->KernelTime.QuadPart);
    process->user = static_cast<uint64_t>(p->UserTime.QuadPart);
    process->working_set = p->VirtualMemoryCounters.WorkingSetSize;
    process->create_time = static_cast<uint64_t>(p->CreateTime.QuadPart);
    process->threads = p->NumberOfThreads;
    process->entry = p;
    *cursor = p->NextEntryOffset ? const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(p) + p->NextEntryOffset)
                                 : nullptr;
    return 1;
}

// The thread rows follow their process's record.
int process_thread(void*, const win_system_process* process, uint32_t i, win_thread* thread) {
    if (i >= process->threads) return 0;
    const SYSTEM_THREAD_INFORMATION* t =
        reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(static_cast<const SYSTEM_PROCESS_INFORMATION*>(process->entry) + 1) + i;
    if (!within_list(t, sizeof *t)) return 0;
    thread->state = t->ThreadState;
    thread->wait_reason = t->WaitReason;
    return 1;
}

int performance_info(void*, win_performance_info* info) {
    typedef BOOL(WINAPI * info_fn)(PPERFORMANCE_INFORMATION, DWORD);
    const info_fn get = loaded_function<info_fn>(L"kernel32.dll", "K32GetPerformanceInfo");
    PERFORMANCE_INFORMATION p;
    memset(&p, 0, sizeof p);
    p.cb = sizeof p;
    if (!get || !get(&p, sizeof p)) return 0;
    info->system_cache = p.SystemCache;
    info->page_size = p.PageSize;
    return 1;
}

const ULONG SYSTEM_PAGE_FILE_INFORMATION_CLASS = 18;

int page_files(void*, win_page_file* rows, uint32_t capacity, uint32_t* count) {
    const query_fn query = loaded_function<query_fn>(L"ntdll.dll", "NtQuerySystemInformation");
    if (!query) return 0;
    // A record per page file with its name: room for Windows' most, 16, with long names.
    alignas(8) unsigned char list[8192];
    ULONG length = 0;
    if (!NT_SUCCESS(query(SYSTEM_PAGE_FILE_INFORMATION_CLASS, list, sizeof list, &length))) return 0;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    uint32_t n = 0;
    for (ULONG at = 0; n < capacity && length >= sizeof(SYSTEM_PAGEFILE_INFORMATION) &&
                       at <= length - sizeof(SYSTEM_PAGEFILE_INFORMATION);) {
        const SYSTEM_PAGEFILE_INFORMATION* p = reinterpret_cast<const SYSTEM_PAGEFILE_INFORMATION*>(list + at);
        rows[n].total = static_cast<uint64_t>(p->CurrentSize) * system.dwPageSize;
        rows[n].in_use = static_cast<uint64_t>(p->TotalUsed) * system.dwPageSize;
        n++;
        if (!p->NextEntryOffset) break;
        at += p->NextEntryOffset;
    }
    *count = n;
    return 1;
}

// advapi32 is loaded from the system folder only, for the one read, and let go at once.
int registry_string(void*, win_registry_string which, uint16_t* buf, uint32_t capacity) {
    static const wchar_t* const KEYS[] = {L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                          L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                          L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"};
    static const wchar_t* const VALUES[] = {L"ProcessorNameString", L"ProductName", L"DisplayVersion"};
    if (which > WIN_DISPLAY_VERSION || capacity == 0) return 0;
    const HMODULE advapi = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!advapi) return 0;
    typedef LONG(WINAPI * get_fn)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
    const get_fn get = reinterpret_cast<get_fn>(reinterpret_cast<void*>(GetProcAddress(advapi, "RegGetValueW")));
    const DWORD RRF_RT_REG_SZ_ = 0x00000002;
    DWORD bytes = capacity * sizeof(uint16_t);
    LONG status = get ? get(HKEY_LOCAL_MACHINE, KEYS[which], VALUES[which], RRF_RT_REG_SZ_, nullptr, buf, &bytes) : 1;
    // Releases before 20H2 name themselves by ReleaseId ("1809") only.
    if (status != ERROR_SUCCESS && get && which == WIN_DISPLAY_VERSION) {
        bytes = capacity * sizeof(uint16_t);
        status = get(HKEY_LOCAL_MACHINE, KEYS[which], L"ReleaseId", RRF_RT_REG_SZ_, nullptr, buf, &bytes);
    }
    FreeLibrary(advapi);
    if (status != ERROR_SUCCESS) return 0;
    buf[capacity - 1] = 0;
    return 1;
}

// RtlGetVersion tells the truth where GetVersionEx answers as the program's manifest allows.
int os_version(void*, win_os_version* version) {
    typedef LONG(WINAPI * version_fn)(PRTL_OSVERSIONINFOW);
    const version_fn get = loaded_function<version_fn>(L"ntdll.dll", "RtlGetVersion");
    RTL_OSVERSIONINFOW v;
    memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = sizeof v;
    if (!get || get(&v) != 0) return 0;
    SYSTEM_INFO system;
    GetNativeSystemInfo(&system);
    version->major = v.dwMajorVersion;
    version->minor = v.dwMinorVersion;
    version->build = v.dwBuildNumber;
    version->architecture = system.wProcessorArchitecture;
    return 1;
}

}  // namespace

win_ops kernel32_ops() {
    return {
        nullptr,
        get_computer_name,
        sleep_ms,
        global_memory_status,
        tick_count64,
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
        process_thread,
        end_system_processes,
        performance_info,
        page_files,
        registry_string,
        os_version,
    };
}
