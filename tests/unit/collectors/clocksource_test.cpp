// clocksource: the names of available_clocksource and current_clocksource.
#include "collector_cases.h"

// available_clocksource is split on spaces, each name its own series with device "0" from
// clocksource0; its trailing space before the newline makes no empty name. A name of 80 characters
// is left out while "tsc" after it is kept and the file still gives true. For current_clocksource
// only the first line counts, so "\ntsc\n" gives false with no series, as an empty file does.
INSTANTIATE_TEST_SUITE_P(
    Clocksource, CollectorSource,
    testing::Values(
        SourceCase{"each available name", "clocksource",
                   "devices/system/clocksource/clocksource0/available_clocksource", "tsc hpet acpi_pm \n", true,
                   "node_time_clocksource_available_info{clocksource=\"tsc\",device=\"0\"} 1\n"
                   "node_time_clocksource_available_info{clocksource=\"hpet\",device=\"0\"} 1\n"
                   "node_time_clocksource_available_info{clocksource=\"acpi_pm\",device=\"0\"} 1\n"},
        SourceCase{"the current one", "clocksource", "devices/system/clocksource/clocksource0/current_clocksource",
                   "kvm-clock\n", true, "node_time_clocksource_current_info{clocksource=\"kvm-clock\",device=\"0\"} 1\n"},
        SourceCase{"a name too long is left out", "clocksource",
                   "devices/system/clocksource/clocksource0/available_clocksource",
                   std::string(80, 'x') + " tsc\n", true,
                   "node_time_clocksource_available_info{clocksource=\"tsc\",device=\"0\"} 1\n"},
        SourceCase{"only the first line", "clocksource", "devices/system/clocksource/clocksource0/current_clocksource",
                   "\ntsc\n", false, ""},
        SourceCase{"empty", "clocksource", "devices/system/clocksource/clocksource0/current_clocksource", "", false,
                   ""}),
    source_case_name);
