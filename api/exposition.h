#pragma once
#include "sampling/reading.h"

// Reads the node once and writes the whole metrics response in the Prometheus text exposition
// format: header block, then every family this platform measures. With `top` above 0, also the
// per-process families for the `top` largest processes, by resident memory when `sort_by_mem` is
// true, else by cumulative CPU seconds.
void prometheus_metrics(bool sort_by_mem, int top);

// Writes the families of reading `r`, with its first `shown` process rows; families whose figures
// were not read are left out, HELP and TYPE lines included.
void write_exposition(const node_reading* r, int shown);
