// udp_queues: the "tx_queue:rx_queue" column of net/udp and net/udp6, summed.
#include "collector_cases.h"

namespace {

// The column header that opens net/udp and net/udp6; every case but the empty one starts with it,
// so the source must pass over it.
const char* const HEADER =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// Puts the header before the socket lines.
std::string with_header(const std::string& lines) { return HEADER + lines; }

}  // namespace

// The fifth field is tx_queue:rx_queue in hex: 0x100 + 0x1 gives tx 257 and 0xa00 + 0xFF gives rx
// 2815. The ip label is v4 for net/udp and v6 for net/udp6. A header with no socket still writes
// zeros. A tx sum past 2^64-1 stays at 18446744073709551615 instead of wrapping. A line missing
// the rx half, or cut short, rejects the whole file.
INSTANTIATE_TEST_SUITE_P(
    UdpQueues, CollectorSource,
    testing::Values(
        SourceCase{"summed over the sockets", "udp_queues", "net/udp",
                   with_header("  1: 00000000:0044 00000000:0000 07 00000100:00000a00 00:00000000 00000000 0 0 1\n"
                               "  2: 00000000:0045 00000000:0000 07 00000001:000000FF 00:00000000 00000000 0 0 2\n"),
                   true, "node_udp_queues{ip=\"v4\",queue=\"rx\"} 2815\nnode_udp_queues{ip=\"v4\",queue=\"tx\"} 257\n"},
        SourceCase{"no socket: zeros", "udp_queues", "net/udp6", with_header(""), true,
                   "node_udp_queues{ip=\"v6\",queue=\"rx\"} 0\nnode_udp_queues{ip=\"v6\",queue=\"tx\"} 0\n"},
        SourceCase{"a sum at the limit stays there", "udp_queues", "net/udp",
                   with_header("  1: 0:0 0:0 07 FFFFFFFFFFFFFFFF:0 00:0 0 0 0 1\n  2: 0:0 0:0 07 00000002:0 00:0 0 0 0 2\n"),
                   true,
                   "node_udp_queues{ip=\"v4\",queue=\"rx\"} 0\nnode_udp_queues{ip=\"v4\",queue=\"tx\"} 18446744073709551615\n"},
        SourceCase{"a line without the column: the sums would be wrong", "udp_queues", "net/udp",
                   with_header("  1: 00000000:0044 00000000:0000 07 00000100\n"), false, ""},
        SourceCase{"a cut line", "udp_queues", "net/udp", with_header("  1: 00000000:0044"), false, ""},
        SourceCase{"empty", "udp_queues", "net/udp", "", false, ""}),
    source_case_name);
