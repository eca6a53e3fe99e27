#pragma once
// The documents' order of process rows written out independently of the ranking code: the
// table's comparison on the key, then the pid, so that even rows alike on both keys are ordered.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "sampling/ranking.h"

// The pids of the first `count` of `rows` in that order.
inline std::vector<int32_t> ranked_pids(std::vector<proc_row> rows, bool by_mem, size_t count) {
    int (*const cmp)(const void*, const void*) = by_mem ? proc_cmp_mem : proc_cmp_cpu;
    std::sort(rows.begin(), rows.end(), [cmp](const proc_row& a, const proc_row& b) {
        const int c = cmp(&a, &b);
        return c != 0 ? c < 0 : a.pid < b.pid;
    });
    std::vector<int32_t> pids;
    for (size_t i = 0; i < rows.size() && i < count; i++) pids.push_back(rows[i].pid);
    return pids;
}

// The pids of a table's first `n` rows, in its order.
inline std::vector<int32_t> pids_of(const proc_row* rows, int n) {
    std::vector<int32_t> pids;
    for (int i = 0; i < n; i++) pids.push_back(rows[i].pid);
    return pids;
}
