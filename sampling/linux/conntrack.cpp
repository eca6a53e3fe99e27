/*
 * Accepts a text holding one unsigned number followed only by blanks, then line ends; anything
 * else after it, or no number, fails.
 */
#include "sampling/linux/conntrack.h"

#include "sampling/linux/proc_files.h"
#include "sampling/linux/source_text.h"

bool parse_single_number(const char* text, size_t len, uint64_t* value) {
    text_cursor c{text, text + len};
    uint64_t v;
    if (!read_u64(&c, &v)) return false;
    skip_blanks(&c);
    while (c.p < c.end && (*c.p == '\n' || *c.p == '\r')) c.p++;
    if (c.p != c.end) return false;
    *value = v;
    return true;
}
