// Each processor's times. A processor group holds at most 64 processors, and the plain query
// answers only the calling thread's group, so a machine of more than 64 is read group by group.
#include <string.h>

#include "sampling/windows/win_reading.h"

bool read_processors(const win_ops* ops, node_reading* r) {
    const uint32_t total = ops->active_processor_count(ops->ctx, WIN_ALL_PROCESSOR_GROUPS);
    if (total == 0) return false;
    uint16_t groups = ops->active_processor_group_count(ops->ctx);
    if (groups == 0) groups = 1;  // no group call: one group, as on a system before groups
    uint32_t listed = 0;
    memset(&r->cpu_total, 0, sizeof r->cpu_total);
    r->cpu_total.cpu = CPU_WHOLE_MACHINE;
    r->cpu_total.read = (1u << CPU_IDLE) | (1u << CPU_USER) | (1u << CPU_SYSTEM);
    for (uint16_t g = 0; g < groups; g++) {
        win_processor_times rows[WIN_GROUP_PROCESSORS];
        uint32_t n = 0;
        if (!ops->processor_times(ops->ctx, g, rows, WIN_GROUP_PROCESSORS, &n)) {
            r->ncpus = 0;
            return false;
        }
        for (uint32_t i = 0; i < n && i < WIN_GROUP_PROCESSORS; i++, listed++) {
            const uint64_t system = rows[i].kernel > rows[i].idle ? rows[i].kernel - rows[i].idle : 0;
            r->cpu_total.count[CPU_IDLE] += rows[i].idle;
            r->cpu_total.count[CPU_USER] += rows[i].user;
            r->cpu_total.count[CPU_SYSTEM] += system;
            if (r->ncpus >= MAX_CORES) continue;  // beyond the record's table: in the machine's row only
            cpu_counts* c = &r->cpus[r->ncpus];
            memset(c, 0, sizeof *c);
            c->cpu = r->ncpus++;
            c->read = (1u << CPU_IDLE) | (1u << CPU_USER) | (1u << CPU_SYSTEM);
            c->count[CPU_IDLE] = rows[i].idle;
            c->count[CPU_USER] = rows[i].user;
            c->count[CPU_SYSTEM] = system;
        }
    }
    // Rows that do not cover every processor would make the machine look idler or busier than it is.
    if (listed != total) {
        r->ncpus = 0;
        return false;
    }
    r->read |= READ_CPU_TOTAL;
    return true;
}
