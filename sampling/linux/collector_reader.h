#pragma once
#include "sampling/linux/collectors/collector_env.h"
#include "sampling/linux/process_clock.h"
#include "sampling/reading.h"

// Reads every registered collector into the reading's series table: its files in the order of its
// table, then its own step; each collector timed by the monotonic clock of `clocks`, with its
// outcome in r->registered. A collector whose step needs what `env` lacks (no adjtimex) is not run.
void read_registered(node_reading* r, const collector_env& env, const linux_clock_ops& clocks);
