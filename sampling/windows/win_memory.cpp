// Physical memory, the commit charge, the system cache and the page files.
#include <string.h>

#include "sampling/windows/win_reading.h"

namespace {

// Room for any machine's page files: Windows takes at most 16.
const uint32_t PAGE_FILE_CAPACITY = 16;

}  // namespace

bool read_memory_status(const win_ops* ops, node_reading* r) {
    win_memory_status m;
    memset(&m, 0, sizeof m);
    if (!ops->global_memory_status(ops->ctx, &m) || m.total_phys == 0) return false;
    r->memory_bytes[MEM_TOTAL] = m.total_phys;
    r->memory_bytes[MEM_AVAILABLE] = m.avail_phys;
    // ullTotalPageFile and ullAvailPageFile are the commit limit and what is left of it, not the
    // page files: a machine without one has a commit limit all the same.
    r->memory_bytes[MEM_COMMIT_LIMIT] = m.total_page_file;
    r->memory_bytes[MEM_COMMITTED] = m.total_page_file > m.avail_page_file ? m.total_page_file - m.avail_page_file : 0;
    r->memory_read |= (1u << MEM_TOTAL) | (1u << MEM_AVAILABLE) | (1u << MEM_COMMIT_LIMIT) | (1u << MEM_COMMITTED);
    return true;
}

bool read_cached_memory(const win_ops* ops, node_reading* r) {
    win_performance_info info;
    memset(&info, 0, sizeof info);
    if (!ops->performance_info(ops->ctx, &info)) return false;
    // Saturated: an absurd page count must not wrap to a small figure.
    const uint64_t limit = info.page_size ? UINT64_MAX / info.page_size : UINT64_MAX;
    r->memory_bytes[MEM_CACHED] = info.system_cache > limit ? UINT64_MAX : info.system_cache * info.page_size;
    r->memory_read |= 1u << MEM_CACHED;
    return true;
}

bool read_page_files(const win_ops* ops, node_reading* r) {
    win_page_file files[PAGE_FILE_CAPACITY];
    memset(files, 0, sizeof files);
    uint32_t count = 0;
    if (!ops->page_files(ops->ctx, files, PAGE_FILE_CAPACITY, &count)) return false;
    uint64_t total = 0, used = 0;
    for (uint32_t i = 0; i < count && i < PAGE_FILE_CAPACITY; i++) {
        total += files[i].total;
        used += files[i].in_use < files[i].total ? files[i].in_use : files[i].total;
    }
    r->memory_bytes[SWAP_TOTAL] = total;
    r->memory_bytes[SWAP_FREE] = total - used;
    r->memory_read |= (1u << SWAP_TOTAL) | (1u << SWAP_FREE);
    return true;
}
