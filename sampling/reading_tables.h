#pragma once
#include <stddef.h>
#include <stdint.h>

// The reading's figures beyond CPU time, memory, load and processes, as plain fixed-size tables.
// A platform that does not fill a table leaves it empty; each table says what was read.

// The counts of the kernel's "stat" file after its CPU lines.
enum stat_count_bit : uint32_t {
    STAT_CONTEXT_SWITCHES = 1u << 0,  // "ctxt"
    STAT_INTERRUPTS = 1u << 1,        // the first figure of "intr": all interrupts since boot
    STAT_FORKS = 1u << 2,             // "processes"
    STAT_PROCS_RUNNING = 1u << 3,     // "procs_running", a gauge
    STAT_PROCS_BLOCKED = 1u << 4,     // "procs_blocked", a gauge
};

struct stat_counts {
    uint32_t read;  // stat_count_bit for each figure read
    uint64_t context_switches;
    uint64_t interrupts;
    uint64_t forks;
    uint64_t procs_running;
    uint64_t procs_blocked;
};

// Every line of "meminfo", "Key:   value kB" or, for the page counts, "Key:   value".
constexpr int MAX_MEMINFO_KEYS = 96;
constexpr size_t MEMINFO_KEY_CAP = 32;

struct meminfo_entry {
    char key[MEMINFO_KEY_CAP];  // as written: "Active(anon)", "HugePages_Total"
    bool in_kb;                 // the value is in KiB ("kB"); otherwise a plain count
    uint64_t value;             // as written
};

struct meminfo_table {
    int count;
    int dropped;  // keys beyond MAX_MEMINFO_KEYS, left out
    meminfo_entry rows[MAX_MEMINFO_KEYS];
};

// The cumulative I/O counters of each whole block device.
constexpr int MAX_DISKS = 64;
constexpr size_t DISK_NAME_CAP = 32;  // the kernel's names are at most 31 bytes

// The statistic columns after the name, in the file's order. The first 11 are in every kernel
// since 2.6; discards came with 4.18 and flushes with 5.5. Times are milliseconds, sizes sectors
// of 512 bytes whatever the device's own sector size.
enum disk_column {
    DISK_READS,
    DISK_READS_MERGED,
    DISK_READ_SECTORS,
    DISK_READ_MS,
    DISK_WRITES,
    DISK_WRITES_MERGED,
    DISK_WRITE_SECTORS,
    DISK_WRITE_MS,
    DISK_IO_NOW,  // requests in flight: a gauge
    DISK_IO_MS,
    DISK_IO_WEIGHTED_MS,
    DISK_DISCARDS,
    DISK_DISCARDS_MERGED,
    DISK_DISCARD_SECTORS,
    DISK_DISCARD_MS,
    DISK_FLUSHES,
    DISK_FLUSH_MS,
    DISK_COLUMNS
};
constexpr int DISK_BASIC_COLUMNS = 11;    // reads to weighted time
constexpr int DISK_DISCARD_COLUMNS = 15;  // ... and the four discard counters
constexpr int DISK_FLUSH_COLUMNS = 17;    // ... and the two flush counters

struct disk_row {
    char name[DISK_NAME_CAP];
    uint32_t major;
    uint32_t minor;
    int columns;  // the leading columns read: stat[0 .. columns) hold figures, the rest nothing
    uint64_t stat[DISK_COLUMNS];
};

struct disk_table {
    int count;
    int dropped;  // whole devices beyond MAX_DISKS, left out
    disk_row rows[MAX_DISKS];
};

// The mounted file systems whose space is reported, with their space and inode figures.
constexpr int MAX_MOUNTS = 4096;
constexpr size_t MOUNT_DEVICE_CAP = 128;
constexpr size_t MOUNT_FSTYPE_CAP = 32;
constexpr size_t MOUNT_POINT_CAP = 256;

struct mount_row {
    char device[MOUNT_DEVICE_CAP];     // the mount source, unescaped ("none" where the kernel has none)
    char fstype[MOUNT_FSTYPE_CAP];     // with a subtype as "fuse.sshfs"
    char mountpoint[MOUNT_POINT_CAP];  // unescaped: "\040" is a space again
    bool readonly;                     // "ro" among the mount's options or its file system's
    bool quota;                        // a quota turned on among its file system's options ("prjquota", ...)
    bool under_waiting_mount;          // at or below the mount point of a mount whose lookups may wait
    // A mount is either answered or a device error; only an answered mount has the five figures.
    bool answered;
    bool device_error;  // the figures could not be had, or not in time
    uint64_t size_bytes;
    uint64_t free_bytes;
    uint64_t avail_bytes;  // free to unprivileged users
    uint64_t files;
    uint64_t files_free;
};

struct mount_table {
    int count;
    int dropped;   // reported mounts beyond MAX_MOUNTS, left out
    int too_long;  // mounts whose source or mount point does not fit, left out
    mount_row rows[MAX_MOUNTS];
};

// The time tasks waited for a resource (pressure stall information).
enum pressure_resource { PRESSURE_CPU, PRESSURE_MEMORY, PRESSURE_IO, PRESSURE_RESOURCES };

// The cumulative "total=" figures of one resource, in microseconds. "some": at least one task
// waited; "full": every non-idle task waited at once (for the CPU only since Linux 5.13).
struct pressure_totals {
    bool some_read;
    bool full_read;
    uint64_t some_us;
    uint64_t full_us;
};

struct pressure_figures {
    pressure_totals of[PRESSURE_RESOURCES];
};

// The kernel's virtual-memory event counters that are kept: paging in and out, swapping, page
// faults and OOM kills.
constexpr int MAX_VMSTAT_FIELDS = 32;
constexpr size_t VMSTAT_NAME_CAP = 48;

struct vmstat_field {
    char name[VMSTAT_NAME_CAP];
    uint64_t value;
};

struct vmstat_figures {
    int count;
    int dropped;  // kept fields beyond MAX_VMSTAT_FIELDS, left out
    vmstat_field fields[MAX_VMSTAT_FIELDS];
};

// File handles: allocated now, and the system's limit.
struct file_nr_figures {
    bool read;  // both figures, or neither
    uint64_t allocated;
    uint64_t maximum;
};

// The connection-tracking table's entries and its limit.
struct conntrack_figures {
    bool entries_read;
    bool limit_read;
    uint64_t entries;
    uint64_t limit;
};

// The operating system's identity (os-release(5)).
enum os_field {
    OS_BUILD_ID,
    OS_ID,
    OS_ID_LIKE,
    OS_IMAGE_ID,
    OS_IMAGE_VERSION,
    OS_NAME,
    OS_PRETTY_NAME,
    OS_VARIANT,
    OS_VARIANT_ID,
    OS_VERSION,
    OS_VERSION_CODENAME,
    OS_VERSION_ID,
    OS_FIELDS
};

constexpr size_t OS_VALUE_CAP = 128;

struct os_release_info {
    bool read;  // a file was read; fields it lacks are empty
    char value[OS_FIELDS][OS_VALUE_CAP];
};

// The file's key for a field ("VERSION_ID") and its label name ("version_id").
const char* os_field_key(os_field f);
const char* os_field_label(os_field f);

// The kernel's identity, as uname(2) gives it.
constexpr size_t UNAME_FIELD_CAP = 65;  // the kernel's own field size

struct uname_info {
    bool read;
    char sysname[UNAME_FIELD_CAP];
    char nodename[UNAME_FIELD_CAP];
    char release[UNAME_FIELD_CAP];
    char version[UNAME_FIELD_CAP];
    char machine[UNAME_FIELD_CAP];
    char domainname[UNAME_FIELD_CAP];  // "(none)" where none is set
};

// The sources of a reading, each reported with whether it was read and how long that took, so
// that a figure that could not be read shows as a failure.
enum collector : uint8_t {
    COLLECT_CPU,
    COLLECT_STAT,
    COLLECT_MEMINFO,
    COLLECT_LOADAVG,
    COLLECT_FILESYSTEM,
    COLLECT_DISKSTATS,
    COLLECT_NETDEV,
    COLLECT_PRESSURE,
    COLLECT_VMSTAT,
    COLLECT_FILEFD,
    COLLECT_CONNTRACK,
    COLLECT_TIME,
    COLLECT_UNAME,
    COLLECT_OS,
    COLLECT_PROCESSES,  // Windows' process list, read only when rows are asked for
    COLLECTORS
};

// Ordered so that combining the outcomes of several files keeps the worst: a source of several
// files is absent only when all of them are, and failed when any of them failed.
enum collector_state : uint8_t {
    COLLECTOR_NOT_RUN,  // this platform has no such source: nothing is reported
    COLLECTOR_ABSENT,   // the kernel has no such file (no pressure information, no conntrack): nothing is reported
    COLLECTOR_OK,
    COLLECTOR_FAILED,
};

struct collector_result {
    uint8_t state;  // collector_state
    int64_t duration_ns;
};

// The name a collector is reported under: "cpu", "meminfo", "filesystem", ...
const char* collector_name(collector c);
