#pragma once
#include <stddef.h>
#include <sys/timex.h>

#include "sampling/collector_registry.h"

// What a registered collector's own reading step may use on Linux: the proc and sys roots (each
// an open directory, or -1 where it could not be opened), a buffer for file text, and the host's
// adjtimex(2), which the fixture program replaces (null where there is none to ask).
struct collector_env {
    int proc_fd;
    int sys_fd;
    char* buffer;
    size_t capacity;
    void* host_ctx;
    int (*adjtimex)(void* ctx, struct timex* out);  // the clock's state, or -1 with errno set
};

// Reads the file at `path` under `root_fd` whole into the env's buffer, NUL-terminated. Returns
// its length; -1 when it cannot be read or does not fit.
long read_env_file(const collector_env& env, int root_fd, const char* path);
