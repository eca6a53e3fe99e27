/*
 * Keeps the first and third numbers; if any of the three is unreadable, read is false and both are
 * zeroed.
 */
#include "sampling/linux/file_nr.h"

#include "sampling/linux/proc_files.h"
#include "sampling/linux/source_text.h"

void parse_file_nr(const char* text, size_t len, file_nr_figures* out) {
    text_cursor c{text, text + len};
    uint64_t unused;
    out->read = read_u64(&c, &out->allocated) && read_u64(&c, &unused) && read_u64(&c, &out->maximum);
    if (!out->read) out->allocated = out->maximum = 0;
}
