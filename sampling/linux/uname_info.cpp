/*
 * Fills a uname_info from uname(2). read_uname calls the system; on success uname_from copies each
 * field, bounded by its source array and cut by copy_cut to UNAME_FIELD_CAP. On failure the whole
 * record is zeroed, so `read` stays false.
 */
#include "sampling/linux/uname_info.h"

#include <string.h>

#include "sampling/linux/proc_text.h"

static void copy(const char* field, size_t field_cap, char* out) {
    // strnlen stops at the array's end, so a field without a terminating NUL still gets a bounded
    // length.
    copy_cut(field, strnlen(field, field_cap), out, UNAME_FIELD_CAP);
}

void uname_from(const struct utsname& u, uname_info* out) {
    out->read = true;
    copy(u.sysname, sizeof u.sysname, out->sysname);
    copy(u.nodename, sizeof u.nodename, out->nodename);
    copy(u.release, sizeof u.release, out->release);
    copy(u.version, sizeof u.version, out->version);
    copy(u.machine, sizeof u.machine, out->machine);
#ifdef _GNU_SOURCE
    copy(u.domainname, sizeof u.domainname, out->domainname);
#else
    copy(u.__domainname, sizeof u.__domainname, out->domainname);
#endif
}

bool read_uname(uname_info* out) {
    struct utsname u;
    if (uname(&u) != 0) {
        memset(out, 0, sizeof *out);
        return false;
    }
    uname_from(u, out);
    return true;
}
