// Windows has none of the collectors that read kernel files: their table is empty.
#include "sampling/collector_registry.h"

const registered_collector* registered_collectors(int* count) {
    *count = 0;
    return nullptr;
}
