#pragma once
#include <stddef.h>
#include <stdint.h>

// /proc/net/dev: the cumulative traffic counters of each network interface.

constexpr int MAX_INTERFACES = 64;
constexpr size_t NET_NAME_CAP = 32;  // interface names are at most 15 bytes

// The columns after "name:", in the file's order.
enum net_column {
    NET_RX_BYTES,
    NET_RX_PACKETS,
    NET_RX_ERRS,
    NET_RX_DROP,
    NET_RX_FIFO,
    NET_RX_FRAME,
    NET_RX_COMPRESSED,
    NET_RX_MULTICAST,
    NET_TX_BYTES,
    NET_TX_PACKETS,
    NET_TX_ERRS,
    NET_TX_DROP,
    NET_TX_FIFO,
    NET_TX_COLLS,
    NET_TX_CARRIER,
    NET_TX_COMPRESSED,
    NET_COLUMNS
};

struct net_row {
    char name[NET_NAME_CAP];
    int columns;  // the leading columns read: stat[0 .. columns) hold figures
    uint64_t stat[NET_COLUMNS];
};

struct net_table {
    int count;
    int dropped;  // interfaces beyond MAX_INTERFACES, left out
    net_row rows[MAX_INTERFACES];
};

// True for the interfaces left out by default: the loopback "lo".
bool net_excluded(const char* name);

// Parses the file's text into `out`: every line of the form "name: counters" (the two header
// lines have no colon). A column that is not a whole unsigned number ends the row's columns there;
// a row with none is skipped.
void parse_net_dev(const char* text, size_t len, net_table* out);

// Reads "net/dev" under the proc root `proc_fd` with `scratch` (cap bytes) for the text.
// False, with an empty table, when the file cannot be read.
bool read_net_dev(int proc_fd, char* scratch, size_t cap, net_table* out);
