#pragma once
#include <stddef.h>
#include <stdint.h>

// /proc/vmstat: the kernel's virtual-memory event counters, "name value" per line. Only the
// fields kept by default are read: paging in and out (pgpg*), swapping (pswp*), page faults
// (pg*fault*) and OOM kills (oom_kill*).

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

// True for the field names read by default: ^(oom_kill|pgpg|pswp|pg.*fault).*
bool vmstat_kept(const char* name);

// Parses the file's text into `out`, in the file's order; lines without a whole unsigned value
// are skipped.
void parse_vmstat(const char* text, size_t len, vmstat_figures* out);

// Reads "vmstat" under the proc root `proc_fd` with `scratch` (cap bytes) for the text.
bool read_vmstat(int proc_fd, char* scratch, size_t cap, vmstat_figures* out);
