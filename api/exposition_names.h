#pragma once
#include <stddef.h>

#include "sampling/reading_tables.h"

// The names of the families that follow the kernel's own keys.

// The family of a meminfo entry: "node_memory_" and the key with "(x)" written as "_x", then
// "_bytes" for a value in KiB: "node_memory_Active_anon_bytes", "node_memory_HugePages_Total".
// Writes at most cap - 1 bytes and a NUL; returns the name's full length.
size_t meminfo_family_name(const meminfo_entry& e, char* out, size_t cap);

// The entry's value in its family's unit: bytes for a value in KiB, else the count itself.
double meminfo_family_value(const meminfo_entry& e);
