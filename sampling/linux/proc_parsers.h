#pragma once
#include <stdint.h>

#include "sampling/reading.h"

// One parser per kernel file: a pure function from the file's text [text, text + n) to the
// fields of a reading that the file gives, setting their flags. `cut` tells that the text filled
// the reader's buffer, so its last line may be incomplete. Nothing else is touched.
typedef void (*proc_parser)(const char* text, long n, bool cut, node_reading* r);

// "stat": CPU time per CPU and mode (the total line, then "cpuN" lines), and "btime".
void parse_stat(const char* text, long n, bool cut, node_reading* r);
// "meminfo": the memory figures, from KiB to bytes.
void parse_meminfo(const char* text, long n, bool cut, node_reading* r);
// "loadavg": the three load averages.
void parse_loadavg(const char* text, long n, bool cut, node_reading* r);
// "uptime": seconds since boot, with fractions.
void parse_uptime(const char* text, long n, bool cut, node_reading* r);
// "cpuinfo": the first processor's model name.
void parse_cpuinfo(const char* text, long n, bool cut, node_reading* r);
// "sys/kernel/hostname": the host name, cut without splitting UTF-8.
void parse_hostname(const char* text, long n, bool cut, node_reading* r);

// Which of the two documents need a file.
enum proc_source_use : uint8_t { FOR_DOCUMENT = 1u << 0, FOR_EXPOSITION = 1u << 1 };

struct proc_source {
    const char* path;    // under the proc root
    long capacity;       // the reader's buffer, terminator included
    bool whole;          // read until the file ends (else one read: the start is enough)
    uint8_t use;         // proc_source_use bits
    proc_parser parse;
};

// The table of the files read, in the order the exposition reads them.
const proc_source* proc_sources(int* count);
