// clocksource: the kernel's clock sources, from the sys root's
// devices/system/clocksource/clocksource0: those available, and the one in use.
#include "sampling/collector_registry.h"
#include "sampling/linux/source_text.h"

namespace {

enum family { AVAILABLE, CURRENT };

const family_row FAMILIES[] = {
    {"node_time_clocksource_available_info", "gauge", "A clock source the kernel can use; the value is 1.",
     {"clocksource", "device"}, false},
    {"node_time_clocksource_current_info", "gauge", "The clock source the kernel uses; the value is 1.",
     {"clocksource", "device"}, false},
};

// The file's names, separated by blanks, each a series of family `f`.
bool names_of(const char* text, size_t len, family f, series_sink* out) {
    text_cursor c = line_of(text_cursor{text, text + len});
    bool any = false;
    char name[64];
    for (field_take took; (took = take_field(&c, name, sizeof name)) != FIELD_NONE;) {
        if (took == FIELD_TAKEN && name[0] != '\r') any = put_count(out, f, 1, {name, "0"}) || any;
    }
    return any;
}

bool parse_available(const char* text, size_t len, series_sink* out) { return names_of(text, len, AVAILABLE, out); }
bool parse_current(const char* text, size_t len, series_sink* out) { return names_of(text, len, CURRENT, out); }

const source_row SOURCES[] = {
    {FROM_SYS, "devices/system/clocksource/clocksource0/available_clocksource", 4096, SOURCE_REQUIRED, parse_available},
    {FROM_SYS, "devices/system/clocksource/clocksource0/current_clocksource", 256, SOURCE_REQUIRED, parse_current},
};

}  // namespace

extern constexpr collector_def clocksource_collector = {SOURCES, count_of(SOURCES), nullptr, FAMILIES, count_of(FAMILIES)};
