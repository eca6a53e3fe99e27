#pragma once
#include <stddef.h>
#include <sys/utsname.h>

#include "sampling/reading_tables.h"

// The kernel's identity from uname(2).

// Copies the fields of `u`, each cut on a character boundary.
void uname_from(const struct utsname& u, uname_info* out);

bool read_uname(uname_info* out);
