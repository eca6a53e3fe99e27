#pragma once
#include <stdint.h>

#include "sampling/reading.h"

// One parser per kernel file: a pure function from the file's text [text, text + n) to the
// fields of a reading that the file gives, setting their flags. `cut` tells that the text filled
// the reader's buffer, so its last line may be incomplete. Nothing else is touched. Returns the
// collectors (bits 1 << collector) whose figures the file gave.
typedef uint32_t (*proc_parser)(const char* text, long n, bool cut, node_reading* r);

// "stat": CPU time per CPU and mode (the total line, then "cpuN" lines), "btime", and the counts
// of context switches, interrupts, forks and running and blocked tasks.
uint32_t parse_stat(const char* text, long n, bool cut, node_reading* r);
// "meminfo": the memory figures, from KiB to bytes, and every key as written.
uint32_t parse_meminfo(const char* text, long n, bool cut, node_reading* r);
// "loadavg": the three load averages.
uint32_t parse_loadavg(const char* text, long n, bool cut, node_reading* r);
// "uptime": seconds since boot, with fractions.
uint32_t parse_uptime(const char* text, long n, bool cut, node_reading* r);
// "cpuinfo": the first processor's model name.
uint32_t parse_cpuinfo(const char* text, long n, bool cut, node_reading* r);
// "sys/kernel/hostname": the host name, cut without splitting UTF-8.
uint32_t parse_hostname(const char* text, long n, bool cut, node_reading* r);
// The other files' parsers (diskstats, net/dev, self/mountinfo, pressure/*, vmstat,
// sys/fs/file-nr, the conntrack counts) are found through the table by their path.

// Which of the two documents need a file, and when the metrics document reads it: at both ends of
// the CPU window, or once after it.
enum proc_source_use : uint8_t { FOR_WINDOW = 1u << 0, FOR_DOCUMENT = 1u << 1, FOR_EXPOSITION = 1u << 2 };

struct proc_source {
    const char* path;     // under the proc root
    long capacity;        // the reader's buffer, terminator included
    proc_parser parse;
    uint32_t collectors;  // the collectors the file feeds (bits 1 << collector)
    bool whole;           // read until the file ends (else one read: the start is enough)
    uint8_t use;          // proc_source_use bits
    bool optional;        // a kernel may lack the file: then its collectors are absent, not failed
};

// The most any one file is read into: room for the mounts and interfaces of a host with
// thousands of each. Static storage; only what a file fills is touched.
constexpr long PROC_TEXT_CAPACITY = 4L << 20;

// The table of the files read, in the order the exposition reads them.
const proc_source* proc_sources(int* count);
