// softnet: net/softnet_stat, one line of hex columns per CPU.
#include "collector_cases.h"

// Columns are hex: the first three give processed, dropped and times_squeezed, and the cpu label
// is the line's position, so 0x3ea4 on the first line is 16036 for cpu 0 and 0x934b is 37707 for
// cpu 1, with later columns ignored. Three columns are enough and ffffffff reads as 4294967295.
// Two columns, a non-hex g, or seventeen digits, which is past 64 bits, make the whole file report
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Softnet, CollectorSource,
    testing::Values(
        SourceCase{"a line per CPU, by its place", "softnet", "net/softnet_stat",
                   "00003ea4 00000000 00000001 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                   "00000000 00000000 00000000\n0000934b 00000002 0000000a 00000000 00000000 00000000 00000000 "
                   "00000000 00000000 00000000 00000000 00000000 00000001\n",
                   true,
                   "node_softnet_processed_total{cpu=\"0\"} 16036\nnode_softnet_dropped_total{cpu=\"0\"} 0\n"
                   "node_softnet_times_squeezed_total{cpu=\"0\"} 1\nnode_softnet_processed_total{cpu=\"1\"} 37707\n"
                   "node_softnet_dropped_total{cpu=\"1\"} 2\nnode_softnet_times_squeezed_total{cpu=\"1\"} 10\n"},
        SourceCase{"an old kernel's three columns, a counter at its limit", "softnet", "net/softnet_stat",
                   "ffffffff 00000000 00000003\n", true,
                   "node_softnet_processed_total{cpu=\"0\"} 4294967295\nnode_softnet_dropped_total{cpu=\"0\"} 0\n"
                   "node_softnet_times_squeezed_total{cpu=\"0\"} 3\n"},
        SourceCase{"a line of two columns is no softnet file", "softnet", "net/softnet_stat",
                   "00000001 00000002\n", false, ""},
        SourceCase{"no hex", "softnet", "net/softnet_stat", "0000000g 00000000 00000000\n", false, ""},
        SourceCase{"seventeen digits", "softnet", "net/softnet_stat", "10000000000000000 0 0\n", false, ""},
        SourceCase{"empty", "softnet", "net/softnet_stat", "", false, ""}),
    source_case_name);
