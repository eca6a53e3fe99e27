#pragma once
#include <stddef.h>

#include "sampling/reading_tables.h"

// /proc/vmstat: the kernel's virtual-memory event counters, "name value" per line. Only the
// fields kept by default are read: paging in and out (pgpg*), swapping (pswp*), page faults
// (pg*fault*) and OOM kills (oom_kill*).

// True for the field names read by default: ^(oom_kill|pgpg|pswp|pg.*fault).*
bool vmstat_kept(const char* name);

// Parses the file's text into `out`, in the file's order; lines without a whole unsigned value
// are skipped.
void parse_vmstat(const char* text, size_t len, vmstat_figures* out);
