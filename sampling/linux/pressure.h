#pragma once
#include <stddef.h>

#include "sampling/reading_tables.h"

// /proc/pressure/{cpu,memory,io}: the time tasks waited for a resource (pressure stall
// information, Linux 4.20 and later, when the kernel was built with it and not switched off).

// Parses one file's text ("some avg10=0.00 avg60=0.00 avg300=0.00 total=123\nfull ...").
void parse_pressure(const char* text, size_t len, pressure_totals* out);
