// sockstat: "PROTO: key value ..." lines of net/sockstat and net/sockstat6.
#include <unistd.h>

#include "collector_cases.h"

namespace {

// Expected byte figure for a mem count in pages, at this machine's page size, so the expected text
// holds on any host: 2 pages at 4096 bytes give 8192.
std::string mem_bytes(uint64_t pages) {
    return std::to_string(pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
}

}  // namespace

// mem gains a _bytes twin only when pages times page size fits in 64 bits; at 18446744073709551615
// pages it would not, so only the page count is written. A key without its value, or with a
// non-numeric one, ends its line but keeps the pairs before it: TCP keeps inuse 3 and RAW gives
// nothing. A file with no pair at all reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Sockstat, CollectorSource,
    testing::Values(
        SourceCase{"every pair, mem also in bytes", "sockstat", "net/sockstat",
                   "sockets: used 40\nTCP: inuse 3 orphan 0 tw 1 alloc 4 mem 2\nFRAG: inuse 0 memory 9\n", true,
                   "node_sockstat_sockets_used 40\nnode_sockstat_TCP_inuse 3\nnode_sockstat_TCP_orphan 0\n"
                   "node_sockstat_TCP_tw 1\nnode_sockstat_TCP_alloc 4\nnode_sockstat_TCP_mem 2\n"
                   "node_sockstat_TCP_mem_bytes " + mem_bytes(2) + "\nnode_sockstat_FRAG_inuse 0\n"
                   "node_sockstat_FRAG_memory 9\n"},
        SourceCase{"mem at the counter's limit has no bytes", "sockstat", "net/sockstat",
                   "UDP: inuse 1 mem 18446744073709551615\n", true,
                   "node_sockstat_UDP_inuse 1\nnode_sockstat_UDP_mem 18446744073709551615\n"},
        SourceCase{"a pair without its value ends the line", "sockstat", "net/sockstat",
                   "TCP: inuse 3 orphan\nRAW: inuse x\nUDP: inuse 2\n", true,
                   "node_sockstat_TCP_inuse 3\nnode_sockstat_UDP_inuse 2\n"},
        SourceCase{"sockstat6", "sockstat", "net/sockstat6", "TCP6: inuse 2\nFRAG6: inuse 0 memory 0\n", true,
                   "node_sockstat_TCP6_inuse 2\nnode_sockstat_FRAG6_inuse 0\nnode_sockstat_FRAG6_memory 0\n"},
        SourceCase{"no figure", "sockstat", "net/sockstat", "TCP:\nnothing here\n", false, ""},
        SourceCase{"empty", "sockstat", "net/sockstat6", "", false, ""}),
    source_case_name);
