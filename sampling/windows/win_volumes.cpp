// The volumes behind the drive letters.
#include <string.h>

#include "sampling/windows/win_reading.h"

namespace {

// Room for every drive letter: "C:\" and its NUL, 26 times, and the list's final NUL.
const uint32_t DRIVE_LIST_CAPACITY = 26 * 4 + 2;

bool own_volume(uint32_t type) {
    return type == WIN_DRIVE_FIXED || type == WIN_DRIVE_REMOVABLE || type == WIN_DRIVE_CDROM || type == WIN_DRIVE_RAMDISK;
}

// "C:\" as the mount point and "C:" as the device; false for a root path of any other shape.
bool drive_root(const uint16_t* root, mount_row* v) {
    const bool letter = (root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z');
    if (!letter || root[1] != ':' || root[2] != '\\' || root[3] != 0) return false;
    const char l = static_cast<char>(root[0]);
    const char mountpoint[4] = {l, ':', '\\', '\0'};
    const char device[3] = {l, ':', '\0'};
    memcpy(v->mountpoint, mountpoint, sizeof mountpoint);
    memcpy(v->device, device, sizeof device);
    return true;
}

}  // namespace

bool read_volumes(const win_ops* ops, node_reading* r) {
    uint16_t list[DRIVE_LIST_CAPACITY];
    memset(list, 0, sizeof list);
    const uint32_t length = ops->logical_drive_strings(ops->ctx, list, DRIVE_LIST_CAPACITY);
    if (length == 0 || length >= DRIVE_LIST_CAPACITY) return false;
    list[length] = 0;
    mount_table* mounts = &r->mounts;
    for (const uint16_t* root = list; *root && mounts->count < MAX_MOUNTS;) {
        size_t units = 0;
        while (root[units]) units++;
        const uint16_t* next = root + units + 1;
        mount_row v;
        memset(&v, 0, sizeof v);
        const uint32_t type = ops->drive_type(ops->ctx, root);
        if (own_volume(type) && drive_root(root, &v)) {
            win_volume_info info;
            memset(&info, 0, sizeof info);
            const bool described = ops->volume_information(ops->ctx, root, &info) != 0;
            // A removable or CD drive that cannot describe its volume holds no medium: no volume.
            const bool no_medium = !described && (type == WIN_DRIVE_REMOVABLE || type == WIN_DRIVE_CDROM);
            if (!no_medium) {
                if (described) {
                    utf16_to_utf8(info.fs_name, sizeof info.fs_name / sizeof info.fs_name[0], v.fstype, sizeof v.fstype);
                    v.readonly = (info.flags & WIN_FILE_READ_ONLY_VOLUME) != 0;
                }
                win_disk_space space;
                memset(&space, 0, sizeof space);
                if (ops->disk_free_space(ops->ctx, root, &space)) {
                    v.size_bytes = space.total;
                    v.free_bytes = space.free;
                    v.avail_bytes = space.avail;
                    v.answered = true;
                } else {
                    v.device_error = true;
                }
                mounts->rows[mounts->count++] = v;
            }
        }
        root = next;
    }
    return true;
}
