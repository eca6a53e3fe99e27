#pragma once
#include "sampling/reading.h"
#include "sampling/snapshot.h"

// The metrics document's CPU and memory figures from the readings around the CPU window, one
// arithmetic for every platform: each maps its counters onto the reading's modes and figures, and
// what a platform does not have stays 0 there (Windows: user, system as kernel less idle, idle).

// The busy share between two readings of one row: user, nice, system, irq, softirq and steal over
// those and idle and iowait (guest time is already inside user and nice), in percent.
double busy_pct(const cpu_counts& a, const cpu_counts& b);

// The machine's and each core's busy share between the two readings; a core is matched by its
// number, so one that went away in the window shifts no other core's figure, and one that came
// has none before it and reads 0.
void fill_cpu(sys_snapshot* snap, const node_reading& r1, const node_reading& r2);

// Physical memory, cache and swap in whole KiB. Without an available figure (kernels before 3.14)
// free, buffers and page cache stand for it.
void fill_memory(sys_snapshot* snap, const node_reading& r);
