// netstat: the paired lines of net/netstat and net/snmp, and net/snmp6's one counter per line.
#include "collector_cases.h"

// Rows for net/netstat and net/snmp pair a header line of names with the next line of the same
// prefix, by position. A shorter values line fills only its first names, here four of six. A
// header without values gives nothing. Only listed names are kept, so TCPTimeoutsX, Listen and
// MaxConn vanish. 18446744073709551616 is one past the 64-bit limit and dropped while its
// neighbour stays. In net/snmp6 the protocol ends at the name's first 6, so Ip6InOctets becomes
// Ip6_InOctets, and a non-numeric value or a bare "6" is skipped.
INSTANTIATE_TEST_SUITE_P(
    Netstat, CollectorSource,
    testing::Values(
        SourceCase{"kept fields only, in the file's order", "netstat", "net/snmp",
                   "Ip: Forwarding DefaultTTL InReceives\nIp: 1 64 9000\n"
                   "Tcp: RtoAlgorithm MaxConn ActiveOpens CurrEstab InErrs\nTcp: 1 -1 10 3 0\n",
                   true,
                   "node_netstat_Ip_Forwarding 1\nnode_netstat_Tcp_ActiveOpens 10\nnode_netstat_Tcp_CurrEstab 3\n"
                   "node_netstat_Tcp_InErrs 0\n"},
        SourceCase{"prefixes and any protocol's InErrors", "netstat", "net/netstat",
                   "TcpExt: ListenOverflows ListenDrops Listen TCPTimeouts TCPTimeoutsX\nTcpExt: 1 2 3 4 5\n"
                   "UdpLite: InErrors InDatagrams\nUdpLite: 7 8\n",
                   true,
                   "node_netstat_TcpExt_ListenOverflows 1\nnode_netstat_TcpExt_ListenDrops 2\n"
                   "node_netstat_TcpExt_TCPTimeouts 4\nnode_netstat_UdpLite_InErrors 7\n"},
        SourceCase{"a counter at its limit, and one past it", "netstat", "net/netstat",
                   "IpExt: InOctets OutOctets\nIpExt: 18446744073709551615 18446744073709551616\n", true,
                   "node_netstat_IpExt_InOctets 18446744073709551615\n"},
        SourceCase{"names without values, and values of another protocol", "netstat", "net/snmp",
                   "Udp: InDatagrams NoPorts\nIcmp: InMsgs OutMsgs\nIcmp: 5 6\nTcp: InSegs\n", true,
                   "node_netstat_Icmp_InMsgs 5\nnode_netstat_Icmp_OutMsgs 6\n"},
        SourceCase{"an old kernel's shorter values line", "netstat", "net/snmp",
                   "Udp: InDatagrams NoPorts InErrors OutDatagrams RcvbufErrors SndbufErrors\nUdp: 300 1 0 299\n", true,
                   "node_netstat_Udp_InDatagrams 300\nnode_netstat_Udp_NoPorts 1\nnode_netstat_Udp_InErrors 0\n"
                   "node_netstat_Udp_OutDatagrams 299\n"},
        SourceCase{"carriage returns and no final line feed", "netstat", "net/snmp",
                   "Tcp: InSegs OutSegs\r\nTcp: 5 6\r", true,
                   "node_netstat_Tcp_InSegs 5\nnode_netstat_Tcp_OutSegs 6\n"},
        SourceCase{"empty", "netstat", "net/netstat", "", false, ""},
        SourceCase{"no protocol lines", "netstat", "net/netstat", "garbage\n\n", false, ""},
        SourceCase{"snmp6 by the name's 6", "netstat", "net/snmp6",
                   "Ip6InReceives 10\nIp6InOctets 548\nIcmp6InMsgs 1\nIcmp6InErrors 2\nUdp6NoPorts 3\n"
                   "UdpLite6InErrors 4\nIp6OutOctets x\n6 1\n", true,
                   "node_netstat_Ip6_InOctets 548\nnode_netstat_Icmp6_InMsgs 1\nnode_netstat_Icmp6_InErrors 2\n"
                   "node_netstat_Udp6_NoPorts 3\nnode_netstat_UdpLite6_InErrors 4\n"},
        SourceCase{"snmp6 without a counter", "netstat", "net/snmp6", "Ip6InOctets\n", false, ""}),
    source_case_name);
