// What the node is: its processor model, its system's names and its release.
#include <stdio.h>
#include <string.h>

#include "sampling/windows/win_reading.h"

namespace {

const uint32_t REGISTRY_TEXT_UNITS = 256;

// The first `n` bytes of UTF-8 `text` into `out` (with its terminator), cut to `capacity` with a
// character whole or not at all.
void copy_whole_chars(char* out, size_t capacity, const char* text, size_t n) {
    if (n >= capacity) {
        n = capacity - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    }
    memcpy(out, text, n);
    out[n] = '\0';
}

// A registry string as UTF-8 in `out`, without the spaces some vendors pad it with; false when
// it is missing or empty.
bool registry_text(const win_ops* ops, win_registry_string which, char* out, size_t capacity) {
    uint16_t units[REGISTRY_TEXT_UNITS];
    memset(units, 0, sizeof units);
    if (!ops->registry_string(ops->ctx, which, units, REGISTRY_TEXT_UNITS)) return false;
    char text[256];
    utf16_to_utf8(units, REGISTRY_TEXT_UNITS, text, sizeof text);
    const char* start = text;
    while (*start == ' ' || *start == '\t') start++;
    size_t n = strlen(start);
    while (n > 0 && (start[n - 1] == ' ' || start[n - 1] == '\t')) n--;
    if (n == 0) return false;
    copy_whole_chars(out, capacity, start, n);
    return true;
}

// uname's name of the processor architecture (GetNativeSystemInfo's wProcessorArchitecture).
const char* machine_name(uint16_t architecture) {
    switch (architecture) {
        case 9: return "x86_64";   // PROCESSOR_ARCHITECTURE_AMD64
        case 12: return "aarch64";  // PROCESSOR_ARCHITECTURE_ARM64
        case 0: return "i686";     // PROCESSOR_ARCHITECTURE_INTEL
        case 5: return "arm";      // PROCESSOR_ARCHITECTURE_ARM
        default: return "unknown";
    }
}

}  // namespace

bool read_processor_model(const win_ops* ops, node_reading* r) {
    return registry_text(ops, WIN_PROCESSOR_NAME, r->cpu_model, sizeof r->cpu_model);
}

bool read_uname(const win_ops* ops, node_reading* r) {
    win_os_version v;
    memset(&v, 0, sizeof v);
    if (!ops->os_version(ops->ctx, &v)) return false;
    uname_info* u = &r->uname;
    memset(u, 0, sizeof *u);
    u->read = true;
    strcpy(u->sysname, "Windows");
    // The computer name is at most 127 bytes of UTF-8; the field keeps what fits whole.
    copy_whole_chars(u->nodename, sizeof u->nodename, r->host, strlen(r->host));
    snprintf(u->release, sizeof u->release, "%lu.%lu.%lu", static_cast<unsigned long>(v.major),
             static_cast<unsigned long>(v.minor), static_cast<unsigned long>(v.build));
    registry_text(ops, WIN_DISPLAY_VERSION, u->version, sizeof u->version);
    snprintf(u->machine, sizeof u->machine, "%s", machine_name(v.architecture));
    strcpy(u->domainname, "(none)");
    return true;
}

bool read_os(const win_ops* ops, node_reading* r) {
    win_os_version v;
    memset(&v, 0, sizeof v);
    if (!ops->os_version(ops->ctx, &v)) return false;
    os_release_info* os = &r->os;
    memset(os, 0, sizeof *os);
    os->read = true;
    strcpy(os->value[OS_ID], "windows");
    strcpy(os->value[OS_NAME], "Windows");
    snprintf(os->value[OS_VERSION_ID], OS_VALUE_CAP, "%lu.%lu", static_cast<unsigned long>(v.major),
             static_cast<unsigned long>(v.minor));
    snprintf(os->value[OS_BUILD_ID], OS_VALUE_CAP, "%lu", static_cast<unsigned long>(v.build));
    registry_text(ops, WIN_DISPLAY_VERSION, os->value[OS_VERSION], OS_VALUE_CAP);
    if (!registry_text(ops, WIN_PRODUCT_NAME, os->value[OS_PRETTY_NAME], OS_VALUE_CAP)) {
        strcpy(os->value[OS_PRETTY_NAME], "Windows");
    }
    return true;
}
