/*
 * Turns a meminfo entry into its exposition family name and value: the parentheses in a key are
 * rewritten, so "Active(anon)" in KiB becomes "node_memory_Active_anon_bytes", and a value of 4
 * there is written as 4096.
 */
#include "api/exposition_names.h"

#include <stdio.h>

size_t meminfo_family_name(const meminfo_entry& e, char* out, size_t cap) {
    char key[MEMINFO_KEY_CAP];
    size_t n = 0;
    for (const char* p = e.key; *p; p++) {
        if (*p == '(') {
            key[n++] = '_';
        } else if (*p != ')') {
            key[n++] = *p;
        }
    }
    key[n] = '\0';
    const int len = snprintf(out, cap, "node_memory_%s%s", key, e.in_kb ? "_bytes" : "");
    return len > 0 ? static_cast<size_t>(len) : 0;
}

double meminfo_family_value(const meminfo_entry& e) {
    return e.in_kb ? static_cast<double>(e.value) * 1024 : static_cast<double>(e.value);
}
