#pragma once
#include <stddef.h>
#include <stdint.h>

// /proc/sys/fs/file-nr: "allocated<TAB>unused<TAB>maximum" file handles. The middle figure has
// been 0 since Linux 2.6 and is not kept.

struct file_nr_figures {
    bool read;  // both figures, or neither
    uint64_t allocated;
    uint64_t maximum;
};

void parse_file_nr(const char* text, size_t len, file_nr_figures* out);

// Reads "sys/fs/file-nr" under the proc root `proc_fd`.
bool read_file_nr(int proc_fd, file_nr_figures* out);
