// The network interfaces' counters.
#include <stdio.h>
#include <string.h>

#include "sampling/windows/win_reading.h"

namespace {

// Scans only the rows already kept, nets[0..nnets). The row being built at nets[nnets] is
// therefore never compared with itself, even though read_interfaces writes its name there before
// this check.
bool named_already(const node_reading& r, const char* name) {
    for (int32_t i = 0; i < r.nnets; i++) {
        if (strcmp(r.nets[i].name, name) == 0) return true;
    }
    return false;
}

// The counters an interface row gives, as the Linux build names them.
const uint32_t INTERFACE_COUNTERS = (1u << NET_RECEIVE_BYTES) | (1u << NET_RECEIVE_PACKETS) | (1u << NET_RECEIVE_ERRS) |
                                    (1u << NET_RECEIVE_DROP) | (1u << NET_TRANSMIT_BYTES) |
                                    (1u << NET_TRANSMIT_PACKETS) | (1u << NET_TRANSMIT_ERRS) | (1u << NET_TRANSMIT_DROP);

}  // namespace

// Returns false only when the table cannot be opened. A row whose read fails is skipped, and so
// are loopback and filter rows. The table is freed after the loop.
bool read_interfaces(const win_ops* ops, node_reading* r) {
    uint32_t count = 0;
    void* table = ops->open_interface_table(ops->ctx, &count);
    if (!table) return false;
    for (uint32_t i = 0; i < count; i++) {
        win_interface_row row;
        memset(&row, 0, sizeof row);
        if (!ops->interface_row(ops->ctx, table, i, &row)) continue;
        if (row.type == WIN_IF_TYPE_SOFTWARE_LOOPBACK || row.filter) continue;
        // Once MAX_NET_INTERFACES rows are kept, each further row only raises nets_dropped.
        if (r->nnets == MAX_NET_INTERFACES) {
            r->nets_dropped++;
            continue;
        }
        net_interface* n = &r->nets[r->nnets];
        memset(n, 0, sizeof *n);
        utf16_to_utf8(row.alias, sizeof row.alias / sizeof row.alias[0], n->name, sizeof n->name);
        // An empty alias falls back to the index, so index 7 becomes "if7".
        if (!n->name[0]) snprintf(n->name, sizeof n->name, "if%lu", static_cast<unsigned long>(row.index));
        // Two series of one name would be one series twice; the first row of a name stands.
        if (named_already(*r, n->name)) continue;
        // Only a new name gets here; a duplicate's partly written slot stays uncounted and the
        // next row overwrites it.
        n->read = INTERFACE_COUNTERS;
        n->count[NET_RECEIVE_BYTES] = row.in_octets;
        // Packets are the unicast and non-unicast counts summed, so 10 and 3 give 13.
        n->count[NET_RECEIVE_PACKETS] = row.in_ucast_pkts + row.in_nucast_pkts;
        n->count[NET_RECEIVE_ERRS] = row.in_errors;
        n->count[NET_RECEIVE_DROP] = row.in_discards;
        n->count[NET_TRANSMIT_BYTES] = row.out_octets;
        n->count[NET_TRANSMIT_PACKETS] = row.out_ucast_pkts + row.out_nucast_pkts;
        n->count[NET_TRANSMIT_ERRS] = row.out_errors;
        n->count[NET_TRANSMIT_DROP] = row.out_discards;
        // The row counts only from here, after all its fields are set.
        r->nnets++;
    }
    ops->free_interface_table(ops->ctx, table);
    return true;
}
