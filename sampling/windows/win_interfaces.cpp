// The network interfaces' counters.
#include <stdio.h>
#include <string.h>

#include "sampling/windows/win_reading.h"

namespace {

bool named_already(const windows_figures& w, const char* name) {
    for (int32_t i = 0; i < w.ninterfaces; i++) {
        if (strcmp(w.interfaces[i].device, name) == 0) return true;
    }
    return false;
}

}  // namespace

bool read_interfaces(const win_ops* ops, windows_figures* w) {
    uint32_t count = 0;
    void* table = ops->open_interface_table(ops->ctx, &count);
    if (!table) return false;
    for (uint32_t i = 0; i < count && w->ninterfaces < WIN_MAX_INTERFACES; i++) {
        win_interface_row row;
        memset(&row, 0, sizeof row);
        if (!ops->interface_row(ops->ctx, table, i, &row)) continue;
        if (row.type == WIN_IF_TYPE_SOFTWARE_LOOPBACK || row.filter) continue;
        win_interface* n = &w->interfaces[w->ninterfaces];
        memset(n, 0, sizeof *n);
        utf16_to_utf8(row.alias, sizeof row.alias / sizeof row.alias[0], n->device, sizeof n->device);
        if (!n->device[0]) snprintf(n->device, sizeof n->device, "if%lu", static_cast<unsigned long>(row.index));
        // Two series of one name would be one series twice; the first row of a name stands.
        if (named_already(*w, n->device)) continue;
        n->count[WIN_NET_RECEIVE_BYTES] = row.in_octets;
        n->count[WIN_NET_RECEIVE_PACKETS] = row.in_ucast_pkts + row.in_nucast_pkts;
        n->count[WIN_NET_RECEIVE_ERRS] = row.in_errors;
        n->count[WIN_NET_RECEIVE_DROP] = row.in_discards;
        n->count[WIN_NET_TRANSMIT_BYTES] = row.out_octets;
        n->count[WIN_NET_TRANSMIT_PACKETS] = row.out_ucast_pkts + row.out_nucast_pkts;
        n->count[WIN_NET_TRANSMIT_ERRS] = row.out_errors;
        n->count[WIN_NET_TRANSMIT_DROP] = row.out_discards;
        w->ninterfaces++;
    }
    ops->free_interface_table(ops->ctx, table);
    return true;
}
