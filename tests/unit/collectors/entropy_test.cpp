// entropy: sys/kernel/random's entropy_avail and poolsize, one number each.
#include "collector_cases.h"

// Each file must hold a single non-negative decimal number: "-1", two numbers and an empty file
// are refused with false and no series, while a valid value is written as the one series of its
// file.
INSTANTIATE_TEST_SUITE_P(
    Entropy, CollectorSource,
    testing::Values(
        SourceCase{"available", "entropy", "sys/kernel/random/entropy_avail", "256\n", true,
                   "node_entropy_available_bits 256\n"},
        SourceCase{"pool size", "entropy", "sys/kernel/random/poolsize", "4096\n", true,
                   "node_entropy_pool_size_bits 4096\n"},
        SourceCase{"not a number", "entropy", "sys/kernel/random/entropy_avail", "-1\n", false, ""},
        SourceCase{"two numbers", "entropy", "sys/kernel/random/poolsize", "256 512\n", false, ""},
        SourceCase{"empty", "entropy", "sys/kernel/random/entropy_avail", "", false, ""}),
    source_case_name);
