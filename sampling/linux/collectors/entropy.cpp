// entropy: the kernel's random pool, from sys/kernel/random (the pool's size is gone from some
// kernels' view of it, so its file is a companion).
#include "sampling/collector_registry.h"
#include "sampling/linux/conntrack.h"

namespace {

enum family { AVAILABLE, POOL_SIZE };

const family_row FAMILIES[] = {
    {"node_entropy_available_bits", "gauge", "Bits of entropy the kernel's random pool holds now.", {}, false},
    {"node_entropy_pool_size_bits", "gauge", "Bits the kernel's random pool can hold.", {}, false},
};

bool one_figure(const char* text, size_t len, series_sink* out, family f) {
    uint64_t v;
    return parse_single_number(text, len, &v) && put_count(out, f, v);
}

bool parse_available(const char* text, size_t len, series_sink* out) { return one_figure(text, len, out, AVAILABLE); }
bool parse_pool_size(const char* text, size_t len, series_sink* out) { return one_figure(text, len, out, POOL_SIZE); }

const source_row SOURCES[] = {
    {FROM_PROC, "sys/kernel/random/entropy_avail", 64, SOURCE_REQUIRED, parse_available},
    {FROM_PROC, "sys/kernel/random/poolsize", 64, SOURCE_COMPANION, parse_pool_size},
};

}  // namespace

extern constexpr collector_def entropy_collector = {SOURCES, count_of(SOURCES), nullptr, FAMILIES, count_of(FAMILIES)};
