#pragma once
#include <stddef.h>
#include <stdint.h>

// Every line of /proc/meminfo, "Key:   value kB" or, for the page counts, "Key:   value".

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

// Parses the file's text into `out`, in the file's order. A line whose value is not a whole
// unsigned number, or whose key is repeated, is skipped.
void parse_meminfo_keys(const char* text, size_t len, meminfo_table* out);

// Reads "meminfo" under the proc root `proc_fd` with `scratch` (cap bytes) for the text.
bool read_meminfo_keys(int proc_fd, char* scratch, size_t cap, meminfo_table* out);

// The family name of an entry: "node_memory_" and the key with "(x)" written as "_x", then
// "_bytes" for a value in KiB: "node_memory_Active_anon_bytes", "node_memory_HugePages_Total".
// Writes at most cap - 1 bytes and a NUL; returns the name's full length.
size_t meminfo_family_name(const meminfo_entry& e, char* out, size_t cap);

// The entry's value in its family's unit: bytes for a value in KiB, else the count itself.
double meminfo_family_value(const meminfo_entry& e);
