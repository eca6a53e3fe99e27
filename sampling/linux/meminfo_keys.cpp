/*
 * Turns /proc/meminfo's text into rows of key, value and whether the value is in kB, one line at a
 * time. Lines without a colon, with odd key characters, with trailing text or with a repeated key
 * are skipped. Once the table is full, each further new key is only counted in `dropped`.
 */
#include "sampling/linux/meminfo_keys.h"

#include <stdio.h>
#include <string.h>

#include "sampling/linux/source_text.h"

// A linear scan of the rows kept so far, so a repeated key keeps its first line's value.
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
        // The key must be non-empty and shorter than MEMINFO_KEY_CAP, so the zeroed `e.key` stays
        // terminated after the copy.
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
        // Anything left after the value and an optional "kB" rejects the line.
        if (c.p != c.end || known(out, e.key)) continue;
        if (out->count == MAX_MEMINFO_KEYS) {
            out->dropped++;
            continue;
        }
        out->rows[out->count++] = e;
    }
}
