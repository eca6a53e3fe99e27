// selinux: whether SELinux is on, from the sys root's fs/selinux (there only where it is), and
// where it is, its mode: 1 enforcing, 0 permissive.
#include <errno.h>

#include "sampling/linux/collectors/collector_env.h"
#include "sampling/linux/conntrack.h"

namespace {

enum family { ENABLED, CURRENT_MODE };

const family_row FAMILIES[] = {
    {"node_selinux_enabled", "gauge", "1 when SELinux is on, else 0.", {}, false},
    {"node_selinux_current_mode", "gauge", "SELinux's mode now: 1 enforcing, 0 permissive.", {}, false},
};

}  // namespace

// The text of fs/selinux/enforce, or null where the file is absent.
bool selinux_series(const char* enforce, size_t len, series_sink* out) {
    if (!enforce) return put_count(out, ENABLED, 0);
    uint64_t mode;
    if (!parse_single_number(enforce, len, &mode)) return false;
    put_count(out, ENABLED, 1);
    put_count(out, CURRENT_MODE, mode);
    return true;
}

namespace {

collector_state read_selinux(const collector_env& env, series_sink* out) {
    if (env.sys_fd < 0) return COLLECTOR_FAILED;
    const long n = read_env_file(env, env.sys_fd, "fs/selinux/enforce");
    if (n < 0 && errno != ENOENT) return COLLECTOR_FAILED;
    const bool ok = n < 0 ? selinux_series(nullptr, 0, out) : selinux_series(env.buffer, static_cast<size_t>(n), out);
    return ok ? COLLECTOR_OK : COLLECTOR_FAILED;
}

}  // namespace

extern constexpr collector_def selinux_collector = {nullptr, 0, read_selinux, FAMILIES, count_of(FAMILIES)};
