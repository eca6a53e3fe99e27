#pragma once
#include <stddef.h>

#include "sampling/reading_tables.h"

// /proc/diskstats: the cumulative I/O counters of each whole block device (disk_table).

// True for the devices left out by default: partitions of hd, sd, vd, xvd and NVMe disks, and the
// ram, loop and floppy devices (the names ^(ram|loop|fd|(h|s|v|xv)d[a-z]|nvme\d+n\d+p)\d+$).
bool disk_excluded(const char* name);

// Parses the file's text into `out`. A row needs its major, minor, name and at least the 11 basic
// columns; a column that is not a whole unsigned number ends the row's columns there. Rows of
// excluded devices are skipped.
void parse_diskstats(const char* text, size_t len, disk_table* out);
