#include "sampling/linux/mountinfo.h"

#include <stdint.h>
#include <string.h>

#include "sampling/linux/source_text.h"

bool fstype_excluded(const char* fstype) {
    static const char* const pseudo[] = {
        "autofs", "binfmt_misc", "bpf",        "cgroup",    "cgroup2", "configfs",   "debugfs",
        "devpts", "devtmpfs",    "fusectl",    "hugetlbfs", "iso9660", "mqueue",     "nsfs",
        "overlay", "proc",       "procfs",     "pstore",    "rpc_pipefs", "securityfs", "selinuxfs",
        "squashfs", "sysfs",     "tracefs"};
    for (const char* name : pseudo) {
        if (strcmp(fstype, name) == 0) return true;
    }
    return false;
}

bool fstype_lookups_in_memory(const char* fstype) {
    static const char* const cached[] = {
        "ext2",     "ext3",     "ext4",     "xfs",        "btrfs",      "vfat",    "exfat",   "f2fs",
        "squashfs", "iso9660",  "erofs",    "tmpfs",      "ramfs",      "devtmpfs", "proc",   "sysfs",
        "cgroup",   "cgroup2",  "devpts",   "mqueue",     "debugfs",    "tracefs", "securityfs", "selinuxfs",
        "bpf",      "configfs", "hugetlbfs", "pstore",    "binfmt_misc", "fusectl", "efivarfs", "nsfs",
        "rpc_pipefs"};
    for (const char* name : cached) {
        if (strcmp(fstype, name) == 0) return true;
    }
    return false;
}

// True when `path` is `top` or lies below it.
static bool at_or_below(const char* path, const char* top) {
    const size_t n = strlen(top);
    return strncmp(path, top, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// True when `path` lies strictly below `top`, which ends in "/".
static bool strictly_below(const char* path, const char* top) {
    const size_t n = strlen(top);
    return strncmp(path, top, n) == 0 && path[n] != '\0';
}

bool mountpoint_excluded(const char* mountpoint) {
    static const char* const tops[] = {"/dev", "/proc", "/run", "/sys", "/mnt", "/media"};
    for (const char* top : tops) {
        if (at_or_below(mountpoint, top)) return true;
    }
    return strictly_below(mountpoint, "/var/lib/docker/") || strictly_below(mountpoint, "/var/lib/containers/storage/");
}

// What a field of comma-separated options says of the mount.
struct mount_options {
    bool ro;     // exactly "ro" among them
    bool quota;  // one turning a quota on: "quota", "usrquota", "prjquota", ...
};

// Reads the options of the field at the cursor; moves past the field.
static mount_options take_options(text_cursor* c) {
    skip_blanks(c);
    mount_options o = {false, false};
    while (c->p < c->end && *c->p != ' ' && *c->p != '\t') {
        const char* item = c->p;
        while (c->p < c->end && *c->p != ',' && *c->p != ' ' && *c->p != '\t') c->p++;
        const size_t n = static_cast<size_t>(c->p - item);
        o.ro = o.ro || (n == 2 && item[0] == 'r' && item[1] == 'o');
        // XFS shows "noquota" where no quota is on.
        const bool none = n == 7 && memcmp(item, "noquota", 7) == 0;
        o.quota = o.quota || (n >= 5 && memmem(item, n, "quota", 5) != nullptr && !none);
        if (c->p < c->end && *c->p == ',') c->p++;
    }
    return o;
}

// The mount points of the mounts whose lookups may wait. A path reaching a mount at or below one
// of them passes through it (or, at the same point, may be hidden by it).
constexpr int MAX_WAITING_MOUNTS = 64;
struct waiting_mounts {
    int count;
    bool all;  // more than kept track of, or one not read whole: every row counts as below one
    char points[MAX_WAITING_MOUNTS][MOUNT_POINT_CAP];
};

static void note_waiting(waiting_mounts* w, const char* mountpoint) {
    if (w->count == MAX_WAITING_MOUNTS) {
        w->all = true;
        return;
    }
    memcpy(w->points[w->count++], mountpoint, strlen(mountpoint) + 1);
}

static bool under_waiting(const waiting_mounts& w, const char* mountpoint) {
    if (w.all) return true;
    for (int i = 0; i < w.count; i++) {
        if (strcmp(w.points[i], "/") == 0 || at_or_below(mountpoint, w.points[i])) return true;
    }
    return false;
}

// The rows taken so far, by a hash of their labels: open addressing over twice as many slots as
// rows, each slot a row's index plus one (0: empty). Thousands of mounts cost one probe or two
// each rather than a comparison with every row before.
constexpr int MOUNT_SLOTS = 2 * MAX_MOUNTS;
static_assert((MOUNT_SLOTS & (MOUNT_SLOTS - 1)) == 0, "a power of two");

struct row_index {
    uint16_t slot[MOUNT_SLOTS];
};

uint32_t mount_labels_hash(const mount_row& r) {
    uint32_t h = 2166136261u;
    const char* const labels[] = {r.device, r.fstype, r.mountpoint};
    for (const char* s : labels) {
        for (;; s++) {  // the terminator too, so that "ab","c" and "a","bc" differ
            h = (h ^ static_cast<uint8_t>(*s)) * 16777619u;
            if (!*s) break;
        }
    }
    return h;
}

// Whether the table already has a row with the same labels; if not, and `r` is to be row
// `index`, notes it.
static bool seen(const mount_table* t, row_index* ix, const mount_row& r, int index) {
    for (uint32_t s = mount_labels_hash(r) & (MOUNT_SLOTS - 1);; s = (s + 1) & (MOUNT_SLOTS - 1)) {
        if (ix->slot[s] == 0) {
            if (index < MAX_MOUNTS) ix->slot[s] = static_cast<uint16_t>(index + 1);
            return false;
        }
        const mount_row& o = t->rows[ix->slot[s] - 1];
        if (strcmp(o.mountpoint, r.mountpoint) == 0 && strcmp(o.device, r.device) == 0 &&
            strcmp(o.fstype, r.fstype) == 0)
            return true;
    }
}

// Parses one line: "id parent major:minor root mountpoint options [optional fields...] - fstype
// source super-options". False for a line of another form, and for a mount whose names do not
// fit, which sets `too_long`.
static bool parse_line(text_cursor c, mount_row* r, bool* too_long) {
    uint64_t id;
    if (!read_u64(&c, &id) || !read_u64(&c, &id)) return false;
    skip_field(&c);  // major:minor
    skip_field(&c);  // the root of the mount within its file system
    const field_take point = take_escaped_field(&c, r->mountpoint, sizeof r->mountpoint);
    if (point != FIELD_TAKEN) {
        *too_long = point == FIELD_TOO_LONG;
        return false;
    }
    const bool readonly = take_options(&c).ro;
    // Optional fields ("shared:1", "master:2", ...) up to the lone "-".
    for (;;) {
        skip_blanks(&c);
        if (c.p >= c.end) return false;
        if (*c.p == '-' && (c.p + 1 == c.end || c.p[1] == ' ' || c.p[1] == '\t')) break;
        skip_field(&c);
    }
    c.p++;
    if (take_escaped_field(&c, r->fstype, sizeof r->fstype) != FIELD_TAKEN) return false;
    // An empty source leaves only the super options after the type.
    text_cursor after_type = c;
    skip_field(&after_type);
    skip_blanks(&after_type);
    if (after_type.p >= after_type.end) {
        memcpy(r->device, "none", 5);
    } else if (take_escaped_field(&c, r->device, sizeof r->device) != FIELD_TAKEN) {
        *too_long = true;
        return false;
    }
    const mount_options super = take_options(&c);
    r->readonly = super.ro || readonly;
    r->quota = super.quota;
    return true;
}

void parse_mountinfo(const char* text, size_t len, mount_table* out) {
    out->count = 0;
    out->dropped = 0;
    out->too_long = 0;
    static row_index ix;  // 16 KiB: static storage, cleared per file
    memset(&ix, 0, sizeof ix);
    static waiting_mounts waiting;
    waiting.count = 0;
    waiting.all = false;
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        mount_row r;
        memset(&r, 0, sizeof r);
        bool too_long = false;
        if (!parse_line(line_of(all), &r, &too_long)) {
            out->too_long += too_long;
            // Where its mount point did not fit, neither it nor the type is known.
            if (too_long && !fstype_lookups_in_memory(r.fstype)) {
                if (r.fstype[0] != '\0') {
                    note_waiting(&waiting, r.mountpoint);
                } else {
                    waiting.all = true;
                }
            }
            continue;
        }
        if (!fstype_lookups_in_memory(r.fstype)) note_waiting(&waiting, r.mountpoint);
        if (fstype_excluded(r.fstype) || mountpoint_excluded(r.mountpoint) || seen(out, &ix, r, out->count)) continue;
        if (out->count == MAX_MOUNTS) {
            out->dropped++;
            continue;
        }
        out->rows[out->count++] = r;
    }
    for (int i = 0; i < out->count; i++) {
        out->rows[i].under_waiting_mount = under_waiting(waiting, out->rows[i].mountpoint);
    }
}
