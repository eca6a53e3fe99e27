/*
 * Runs every registered collector into one reading and records, per collector, an outcome and the
 * time it took. read_registered reads a collector's files through read_source, which narrows the
 * shared buffer to that file's own limit and passes the text to the file's parser; then it runs
 * the collector's own step, if it has one. Every read reuses env.buffer, so a parser must be done
 * with one file's text before the next read.
 */
#include "sampling/linux/collector_reader.h"

#include <errno.h>

#include "sampling/linux/proc_files.h"
#include "sampling/linux/source_text.h"

long read_env_file(const collector_env& env, int root_fd, const char* path) {
    if (root_fd < 0) {
        errno = EBADF;
        return -1;
    }
    errno = 0;
    const long n = read_whole(root_fd, path, env.buffer, env.capacity);
    // One byte is kept for the NUL, so a read that reaches capacity - 1 bytes may have been cut;
    // with capacity 65, a 64-byte file is refused.
    if (n >= static_cast<long>(env.capacity) - 1) {
        errno = EFBIG;  // cut: a file read in part would give wrong sums
        return -1;
    }
    return n;
}

namespace {

// Reads one source into `out`: true when it gave its figures or, for a companion, is absent.
bool read_source(const collector_env& env, const source_row& s, series_sink* out) {
    collector_env bounded = env;
    // The limit is only ever lowered, never raised past the real buffer: a source with a limit of
    // 64 gets capacity 65, so files of up to 63 bytes pass.
    if (s.capacity + 1 < env.capacity) bounded.capacity = s.capacity + 1;
    const long n = read_env_file(bounded, s.root == FROM_SYS ? env.sys_fd : env.proc_fd, s.path);
    // A missing companion counts as read; a missing required file, or any other error (EBADF for
    // an unopened root), fails.
    if (n < 0) return s.presence == SOURCE_COMPANION && errno == ENOENT;
    return s.parse(env.buffer, static_cast<size_t>(n), out);
}

}  // namespace

void read_registered(node_reading* r, const collector_env& env, const linux_clock_ops& clocks) {
    int count;
    const registered_collector* collectors = registered_collectors(&count);
    for (int c = 0; c < count; c++) {
        const collector_def& def = *collectors[c].def;
        series_sink sink = {&r->series, static_cast<uint16_t>(c), def.families, def.family_count};
        const int64_t start = clocks.monotonic_ns(clocks.ctx);
        bool ok = true;
        // The call comes before `&& ok`, so each file is still read after an earlier one failed.
        for (int i = 0; i < def.source_count; i++) ok = read_source(env, def.sources[i], &sink) && ok;
        bool run = true;
        if (def.read) {
            const collector_state step = def.read(env, &sink);
            run = step != COLLECTOR_NOT_RUN;
            ok = step == COLLECTOR_OK && ok;
        }
        // Not run outranks failure: a step that reports not run hides its files' failures.
        const uint8_t state = !run ? static_cast<uint8_t>(COLLECTOR_NOT_RUN)
                              : ok ? static_cast<uint8_t>(COLLECTOR_OK)
                                   : static_cast<uint8_t>(COLLECTOR_FAILED);
        r->registered[c] = {state, monotonic_since(clocks, start)};
    }
}
