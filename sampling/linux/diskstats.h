#pragma once
#include <stddef.h>
#include <stdint.h>

// /proc/diskstats: the cumulative I/O counters of each whole block device.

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

// True for the devices left out by default: partitions of hd, sd, vd, xvd and NVMe disks, and the
// ram, loop and floppy devices (the names ^(ram|loop|fd|(h|s|v|xv)d[a-z]|nvme\d+n\d+p)\d+$).
bool disk_excluded(const char* name);

// Parses the file's text into `out`. A row needs its major, minor, name and at least the 11 basic
// columns; a column that is not a whole unsigned number ends the row's columns there. Rows of
// excluded devices are skipped.
void parse_diskstats(const char* text, size_t len, disk_table* out);

// Reads "diskstats" under the proc root `proc_fd` with `scratch` (cap bytes) for the text.
// False, with an empty table, when the file cannot be read.
bool read_diskstats(int proc_fd, char* scratch, size_t cap, disk_table* out);
