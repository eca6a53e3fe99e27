#include "sampling/linux/meminfo_keys.h"

#include <stdio.h>
#include <string.h>

#include "sampling/linux/source_text.h"

static bool known(const meminfo_table* t, const char* key) {
    for (int i = 0; i < t->count; i++) {
        if (strcmp(t->rows[i].key, key) == 0) return true;
    }
    return false;
}

void parse_meminfo_keys(const char* text, size_t len, meminfo_table* out) {
    out->count = 0;
    out->dropped = 0;
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        const char* colon = static_cast<const char*>(memchr(c.p, ':', static_cast<size_t>(c.end - c.p)));
        if (!colon || colon == c.p || static_cast<size_t>(colon - c.p) >= MEMINFO_KEY_CAP) continue;
        meminfo_entry e{};
        memcpy(e.key, c.p, static_cast<size_t>(colon - c.p));
        // Keys are letters, digits, "_" and "(x)"; anything else could not become a family name.
        if (strspn(e.key, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_()") != strlen(e.key)) continue;
        c.p = colon + 1;
        if (!read_u64(&c, &e.value)) continue;
        skip_blanks(&c);
        if (c.end - c.p >= 2 && c.p[0] == 'k' && c.p[1] == 'B') {
            e.in_kb = true;
            c.p += 2;
        }
        skip_blanks(&c);
        if (c.p != c.end || known(out, e.key)) continue;
        if (out->count == MAX_MEMINFO_KEYS) {
            out->dropped++;
            continue;
        }
        out->rows[out->count++] = e;
    }
}

bool read_meminfo_keys(int proc_fd, char* scratch, size_t cap, meminfo_table* out) {
    const long len = read_lines(proc_fd, "meminfo", scratch, cap);
    parse_meminfo_keys(scratch, len > 0 ? static_cast<size_t>(len) : 0, out);
    return len >= 0;
}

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
