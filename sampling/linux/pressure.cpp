/*
 * Reads the "total=" figure of the "some" and "full" lines of a pressure file into
 * pressure_totals, with a flag for each line whose total was read.
 */
#include "sampling/linux/pressure.h"

#include <string.h>

#include "sampling/linux/source_text.h"

// Finds "total=" on the line and reads the number after it.
static bool line_total(text_cursor c, uint64_t* value) {
    for (;;) {
        skip_blanks(&c);
        if (c.p >= c.end) return false;
        // "> 6" needs at least one byte after "total=", so read_u64 never starts at the line's
        // end.
        if (c.end - c.p > 6 && memcmp(c.p, "total=", 6) == 0) {
            c.p += 6;
            return read_u64(&c, value);
        }
        skip_field(&c);
    }
}

void parse_pressure(const char* text, size_t len, pressure_totals* out) {
    memset(out, 0, sizeof *out);
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        // Other lines, and a line holding only the prefix, leave their figure unread.
        if (c.end - c.p > 5 && memcmp(c.p, "some ", 5) == 0) {
            out->some_read = line_total(c, &out->some_us);
        } else if (c.end - c.p > 5 && memcmp(c.p, "full ", 5) == 0) {
            out->full_read = line_total(c, &out->full_us);
        }
    }
}
