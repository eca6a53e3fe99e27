// arp: net/arp's entries counted by device.
#include "collector_cases.h"

namespace {

// The header line of net/arp, put before the rows of every case but "empty": with it, a file of no
// entries still gives (true, no series), while a file without even the header gives false.
const char* const HEADER = "IP address       HW type     Flags       HW address            Mask     Device\n";

// Prefixes `lines` with HEADER, so each case lists only its entry rows.
std::string with_header(const std::string& lines) { return HEADER + lines; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Arp, CollectorSource,
    testing::Values(
        SourceCase{"by device, in the order first seen", "arp", "net/arp",
                   with_header("192.0.2.1 0x1 0x2 02:fc:00:00:00:05 * eth0\n"
                               "198.51.100.4 0x1 0x2 52:54:00:12:34:56 * br-lan\n"
                               "192.0.2.7 0x1 0x0 00:00:00:00:00:00 * eth0\n"),
                   true, "node_arp_entries{device=\"eth0\"} 2\nnode_arp_entries{device=\"br-lan\"} 1\n"},
        SourceCase{"no entry: no series", "arp", "net/arp", with_header(""), true, ""},
        SourceCase{"a line without its device, and a name too long", "arp", "net/arp",
                   with_header("192.0.2.1 0x1 0x2 02:fc:00:00:00:05 *\n"
                               "192.0.2.2 0x1 0x2 02:fc:00:00:00:06 * a-name-far-too-long-for-a-device\n"
                               "192.0.2.3 0x1 0x2 02:fc:00:00:00:07 * wlan0\n"),
                   true, "node_arp_entries{device=\"wlan0\"} 1\n"},
        SourceCase{"empty", "arp", "net/arp", "", false, ""}),
    source_case_name);
