#pragma once
#include <stdint.h>

// The platform operations that the Windows sampler logic needs, as a small table, so that the
// logic compiles and is tested on every platform. The real table binds them to kernel32; tests
// bind them to a scripted fake. Handles are opaque pointers; `ctx` is handed back to every call.
struct win_memory_status {
    uint64_t total_phys;       // ullTotalPhys
    uint64_t avail_phys;       // ullAvailPhys
    uint64_t total_page_file;  // ullTotalPageFile
    uint64_t avail_page_file;  // ullAvailPageFile
};

// One processor of SystemProcessorPerformanceInformation, in 100 ns units since boot.
struct win_processor_times {
    uint64_t idle;
    uint64_t kernel;  // idle time included
    uint64_t user;
};

#define WIN_ALL_PROCESSOR_GROUPS 0xFFFFu
#define WIN_GROUP_PROCESSORS 64  // a processor group holds at most 64 processors

// GetDriveTypeW's answers that name a volume of this machine's own (DRIVE_REMOVABLE, DRIVE_FIXED,
// DRIVE_CDROM, DRIVE_RAMDISK); DRIVE_REMOTE is a share of another machine.
enum win_drive_type : uint32_t {
    WIN_DRIVE_REMOVABLE = 2,
    WIN_DRIVE_FIXED = 3,
    WIN_DRIVE_REMOTE = 4,
    WIN_DRIVE_CDROM = 5,
    WIN_DRIVE_RAMDISK = 6,
};

// GetDiskFreeSpaceExW, in bytes.
struct win_disk_space {
    uint64_t avail;  // free to the caller
    uint64_t total;
    uint64_t free;
};

#define WIN_FILE_READ_ONLY_VOLUME 0x00080000u

// GetVolumeInformationW: the file system's name and flags.
struct win_volume_info {
    uint16_t fs_name[32];  // UTF-16, NUL-terminated
    uint32_t flags;        // FILE_READ_ONLY_VOLUME and others
};

#define WIN_IF_TYPE_SOFTWARE_LOOPBACK 24

// One row of GetIfTable2 (MIB_IF_ROW2), as far as the exposition reads it.
struct win_interface_row {
    uint32_t index;         // InterfaceIndex
    uint32_t type;          // Type: IF_TYPE_SOFTWARE_LOOPBACK and others
    int filter;             // InterfaceAndOperStatusFlags.FilterInterface: a filter driver's view of another
    uint16_t alias[64];     // Alias, UTF-16, NUL-terminated, cut to 63 units
    uint64_t in_octets, in_ucast_pkts, in_nucast_pkts, in_errors, in_discards;
    uint64_t out_octets, out_ucast_pkts, out_nucast_pkts, out_errors, out_discards;
};

// One process of SystemProcessInformation.
struct win_system_process {
    uint32_t pid;                // UniqueProcessId
    uint16_t image_name[128];    // ImageName, UTF-16, NUL-terminated, cut to 127 units
    uint64_t kernel;             // KernelTime, 100 ns units
    uint64_t user;               // UserTime, 100 ns units
    uint64_t working_set;        // WorkingSetSize, bytes
    uint64_t create_time;        // CreateTime, 100 ns units since 1601-01-01 UTC
    uint32_t threads;            // NumberOfThreads: the rows process_thread answers for
    const void* entry;           // the process's place in the list, for process_thread
};

// KTHREAD_STATE and KWAIT_REASON values of a thread row (SYSTEM_THREAD_INFORMATION).
enum win_thread_state : uint32_t {
    WIN_THREAD_READY = 1,
    WIN_THREAD_RUNNING = 2,
    WIN_THREAD_STANDBY = 3,  // chosen to run next on a processor
    WIN_THREAD_WAITING = 5,
    WIN_THREAD_DEFERRED_READY = 7,
};
#define WIN_WAIT_SUSPENDED 5u

struct win_thread {
    uint32_t state;        // ThreadState
    uint32_t wait_reason;  // WaitReason, where the state is waiting
};

// GetPerformanceInfo, as far as the sample reads it.
struct win_performance_info {
    uint64_t system_cache;  // SystemCache, in pages
    uint64_t page_size;     // PageSize, bytes
};

// One page file of SystemPageFileInformation, in bytes.
struct win_page_file {
    uint64_t total;   // CurrentSize
    uint64_t in_use;  // TotalUsed
};

// The registry's strings that the sample reads (HKEY_LOCAL_MACHINE).
enum win_registry_string : uint32_t {
    WIN_PROCESSOR_NAME,  // HARDWARE\DESCRIPTION\System\CentralProcessor\0, ProcessorNameString
    WIN_PRODUCT_NAME,    // SOFTWARE\Microsoft\Windows NT\CurrentVersion, ProductName
    WIN_DISPLAY_VERSION,  // the same key's DisplayVersion ("22H2"), else ReleaseId ("1809")
};

// RtlGetVersion and GetNativeSystemInfo: the system's version and the processor architecture.
struct win_os_version {
    uint32_t major, minor, build;
    uint16_t architecture;  // PROCESSOR_ARCHITECTURE_AMD64 (9) and others
};

struct win_ops {
    void* ctx;
    // GetComputerNameW: NUL-terminated UTF-16 name into buf (capacity units); non-zero on success.
    int (*get_computer_name)(void* ctx, uint16_t* buf, uint32_t capacity);
    // Sleep.
    void (*sleep_ms)(void* ctx, uint32_t ms);
    // GlobalMemoryStatusEx; non-zero on success.
    int (*global_memory_status)(void* ctx, win_memory_status* status);
    // GetTickCount64: milliseconds since the machine started.
    uint64_t (*tick_count64)(void* ctx);
    // GetSystemTimePreciseAsFileTime where the system has it, else GetSystemTimeAsFileTime: 100 ns
    // units since 1601-01-01 UTC.
    uint64_t (*system_time)(void* ctx);

    // The calls below are looked up at run time (kernel32, ntdll, advapi32, iphlpapi), so a system
    // without one leaves only its figures out.

    // GetActiveProcessorCount(group), WIN_ALL_PROCESSOR_GROUPS for the whole machine; 0 on failure.
    uint32_t (*active_processor_count)(void* ctx, uint16_t group);
    // GetActiveProcessorGroupCount; 0 on failure.
    uint16_t (*active_processor_group_count)(void* ctx);
    // NtQuerySystemInformation(SystemProcessorPerformanceInformation) for one processor group
    // (NtQuerySystemInformationEx where there is more than one): up to `capacity` rows, their number
    // in *count; non-zero on success.
    int (*processor_times)(void* ctx, uint16_t group, win_processor_times* rows, uint32_t capacity, uint32_t* count);
    // GetLogicalDriveStringsW: root paths ("C:\"), each NUL-terminated, a second NUL after the last;
    // returns the units written without the last NUL, more than `capacity` when it does not fit, 0 on failure.
    uint32_t (*logical_drive_strings)(void* ctx, uint16_t* buf, uint32_t capacity);
    // GetDriveTypeW of a root path.
    uint32_t (*drive_type)(void* ctx, const uint16_t* root);
    // GetDiskFreeSpaceExW of a root path; non-zero on success.
    int (*disk_free_space)(void* ctx, const uint16_t* root, win_disk_space* space);
    // GetVolumeInformationW of a root path: file system name and flags; non-zero on success.
    int (*volume_information)(void* ctx, const uint16_t* root, win_volume_info* info);
    // GetIfTable2: the table and its number of rows, or nullptr; each row by its position; the
    // table freed (FreeMibTable) when done.
    void* (*open_interface_table)(void* ctx, uint32_t* count);
    int (*interface_row)(void* ctx, void* table, uint32_t i, win_interface_row* row);
    void (*free_interface_table)(void* ctx, void* table);
    // NtQuerySystemInformation(SystemProcessInformation) into a buffer of the size the call asks
    // for: a cursor on the first process, or nullptr on failure; then each process in turn, zero
    // after the last; thread `i` (below the process's `threads`) of a process given; and the
    // buffer let go (after a successful query only).
    void* (*query_system_processes)(void* ctx);
    int (*next_system_process)(void* ctx, void** cursor, win_system_process* process);
    int (*process_thread)(void* ctx, const win_system_process* process, uint32_t i, win_thread* thread);
    void (*end_system_processes)(void* ctx);
    // GetPerformanceInfo; non-zero on success.
    int (*performance_info)(void* ctx, win_performance_info* info);
    // NtQuerySystemInformation(SystemPageFileInformation): up to `capacity` page files, their number
    // in *count (0: the system has none); non-zero on success.
    int (*page_files)(void* ctx, win_page_file* rows, uint32_t capacity, uint32_t* count);
    // A registry string as NUL-terminated UTF-16 in buf (capacity units); non-zero on success.
    int (*registry_string)(void* ctx, win_registry_string which, uint16_t* buf, uint32_t capacity);
    // RtlGetVersion and GetNativeSystemInfo; non-zero on success.
    int (*os_version)(void* ctx, win_os_version* version);
};

// The table bound to kernel32 (the Windows build only).
win_ops kernel32_ops();
