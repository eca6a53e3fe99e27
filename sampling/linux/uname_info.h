#pragma once
#include <stddef.h>
#include <sys/utsname.h>

// The kernel's identity from uname(2).

constexpr size_t UNAME_FIELD_CAP = 65;  // the kernel's own field size

struct uname_info {
    bool read;
    char sysname[UNAME_FIELD_CAP];
    char nodename[UNAME_FIELD_CAP];
    char release[UNAME_FIELD_CAP];
    char version[UNAME_FIELD_CAP];
    char machine[UNAME_FIELD_CAP];
    char domainname[UNAME_FIELD_CAP];  // "(none)" where none is set
};

// Copies the fields of `u`, each cut on a character boundary.
void uname_from(const struct utsname& u, uname_info* out);

bool read_uname(uname_info* out);
