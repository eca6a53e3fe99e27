#include "sampling/linux/pressure.h"

#include <string.h>

#include "sampling/linux/source_text.h"

const char* pressure_file(pressure_resource r) {
    switch (r) {
        case PRESSURE_CPU: return "cpu";
        case PRESSURE_MEMORY: return "memory";
        case PRESSURE_IO: return "io";
        case PRESSURE_RESOURCES: break;
    }
    return "";
}

// Finds "total=" on the line and reads the number after it.
static bool line_total(text_cursor c, uint64_t* value) {
    for (;;) {
        skip_blanks(&c);
        if (c.p >= c.end) return false;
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
        if (c.end - c.p > 5 && memcmp(c.p, "some ", 5) == 0) {
            out->some_read = line_total(c, &out->some_us);
        } else if (c.end - c.p > 5 && memcmp(c.p, "full ", 5) == 0) {
            out->full_read = line_total(c, &out->full_us);
        }
    }
}

int read_pressure(int proc_fd, char* scratch, size_t cap, pressure_figures* out) {
    int files = 0;
    for (int r = 0; r < PRESSURE_RESOURCES; r++) {
        char path[32] = "pressure/";
        strcat(path, pressure_file(static_cast<pressure_resource>(r)));
        const long len = read_lines(proc_fd, path, scratch, cap);
        parse_pressure(scratch, len > 0 ? static_cast<size_t>(len) : 0, &out->of[r]);
        files += len >= 0;
    }
    return files;
}
