// conntrack_stat: net/stat/nf_conntrack's hex columns, by the header's names, summed over CPUs.
#include "collector_cases.h"

namespace {

// The header of a kernel that has search_restart, spacing kept as the file writes it; the parser
// finds each column by its name in this line, so extra spaces and unused columns such as entries
// and icmp_error do not shift the figures.
const char* const HEADER =
    "entries  clashres found new invalid ignore delete chainlength insert insert_failed drop early_drop "
    "icmp_error  expect_new expect_create expect_delete search_restart\n";

// Prefixes the per-CPU rows with HEADER.
std::string with_header(const std::string& lines) { return HEADER + lines; }

}  // namespace

// Each written column is summed over the rows in hex: found 0x3 + 0x10 = 19, ignore 0xa + 0x5 =
// 15, insert 4 + 1 = 5, search_restart 7 + 0 = 7. The series come in a fixed order whatever the
// header's order, and a column the header lacks (search_restart on the old kernel) gives no
// series. A sum past the limit stays at 2^64-1 while drop still adds to 3. A row shorter than its
// header, a header without rows and an empty file give false.
INSTANTIATE_TEST_SUITE_P(
    ConntrackStat, CollectorSource,
    testing::Values(
        SourceCase{"summed over the CPUs", "conntrack_stat", "net/stat/nf_conntrack",
                   with_header("00000021  00000000 00000003 00000000 00000002 0000000a 00000000 00000000 00000004 "
                               "00000000 00000001 00000000 00000000  00000000 00000000 00000000 00000007\n"
                               "00000021  00000001 00000010 00000000 00000000 00000005 00000000 00000000 00000001 "
                               "00000000 00000000 00000000 00000000  00000000 00000000 00000000 00000000\n"),
                   true,
                   "node_nf_conntrack_stat_found 19\nnode_nf_conntrack_stat_invalid 2\nnode_nf_conntrack_stat_ignore 15\n"
                   "node_nf_conntrack_stat_insert 5\nnode_nf_conntrack_stat_insert_failed 0\n"
                   "node_nf_conntrack_stat_drop 1\nnode_nf_conntrack_stat_early_drop 0\n"
                   "node_nf_conntrack_stat_search_restart 7\n"},
        SourceCase{"an old kernel's columns: no search_restart", "conntrack_stat", "net/stat/nf_conntrack",
                   "entries searched found new invalid ignore delete delete_list insert insert_failed drop early_drop\n"
                   "00000001 00000002 00000003 00000004 00000005 00000006 00000007 00000008 00000009 0000000a 0000000b 0000000c\n",
                   true,
                   "node_nf_conntrack_stat_found 3\nnode_nf_conntrack_stat_invalid 5\nnode_nf_conntrack_stat_ignore 6\n"
                   "node_nf_conntrack_stat_insert 9\nnode_nf_conntrack_stat_insert_failed 10\n"
                   "node_nf_conntrack_stat_drop 11\nnode_nf_conntrack_stat_early_drop 12\n"},
        SourceCase{"a sum at the limit stays there", "conntrack_stat", "net/stat/nf_conntrack",
                   "found drop\nffffffffffffffff 1\n00000001 2\n", true,
                   "node_nf_conntrack_stat_found 18446744073709551615\nnode_nf_conntrack_stat_drop 3\n"},
        SourceCase{"a row shorter than its header", "conntrack_stat", "net/stat/nf_conntrack",
                   "found drop\n00000001\n", false, ""},
        SourceCase{"a header without rows", "conntrack_stat", "net/stat/nf_conntrack", "found drop\n", false, ""},
        SourceCase{"empty", "conntrack_stat", "net/stat/nf_conntrack", "", false, ""}),
    source_case_name);
