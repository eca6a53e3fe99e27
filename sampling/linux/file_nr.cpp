#include "sampling/linux/file_nr.h"

#include "sampling/linux/proc_files.h"
#include "sampling/linux/source_text.h"

void parse_file_nr(const char* text, size_t len, file_nr_figures* out) {
    text_cursor c{text, text + len};
    uint64_t unused;
    out->read = read_u64(&c, &out->allocated) && read_u64(&c, &unused) && read_u64(&c, &out->maximum);
    if (!out->read) out->allocated = out->maximum = 0;
}

bool read_file_nr(int proc_fd, file_nr_figures* out) {
    char text[96];
    const long len = read_small(proc_fd, "sys/fs/file-nr", text, sizeof text);
    parse_file_nr(text, len > 0 ? static_cast<size_t>(len) : 0, out);
    return out->read;
}
