// The registered collectors, one per file of this folder. The build writes collector_list.inc
// from the folder's file names, one COLLECTOR(name) each, in the order of their names; each file
// defines <name>_collector, so a file without its definition fails to link and a name cannot be
// spelt twice.
#include "sampling/collector_registry.h"

#define COLLECTOR(name) extern const collector_def name##_collector;
#include "collector_list.inc"
#undef COLLECTOR

namespace {

const registered_collector REGISTERED[] = {
#define COLLECTOR(name) {#name, &name##_collector},
#include "collector_list.inc"
#undef COLLECTOR
    {nullptr, nullptr},  // so that the table is never empty; not counted
};
constexpr int REGISTERED_COUNT = count_of(REGISTERED) - 1;

static_assert(REGISTERED_COUNT <= MAX_REGISTERED_COLLECTORS, "too many collectors");

}  // namespace

const registered_collector* registered_collectors(int* count) {
    *count = REGISTERED_COUNT;
    return REGISTERED;
}
