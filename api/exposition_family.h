#pragma once
#include "sampling/reading.h"

// The exposition's families as one table: each row names a family, its type, help text, unit and
// labels, and the writer of its series from a reading. A family whose figures were not read has
// no series, and then no HELP and TYPE lines either.

struct exposition_family;

// Where one family's lines are going: its HELP and TYPE lines are written before its first series.
struct family_out {
    const exposition_family* family;
    bool started;
};

// Writes the series of family `f` from reading `r`, whose first `shown` process rows are ranked.
typedef void (*series_writer)(const node_reading& r, int shown, const exposition_family& f, family_out* out);

// The platforms whose readings a family is written for: the same figure can mean another thing
// on each (Windows' CPU modes, its page file), so each platform has its own rows where they differ.
enum family_platforms : unsigned {
    ON_LINUX = 1u << 0,
    ON_WINDOWS = 1u << 1,
    ON_BOTH = ON_LINUX | ON_WINDOWS,
};

struct exposition_family {
    const char* name;    // a prefix for the rows that write one family per kernel key (see below)
    const char* type;    // "gauge", "counter", or "untyped" where the kernel does not say
    const char* help;
    const char* unit;    // of the value: "bytes", "seconds", or "" for a count, ratio or constant
    const char* labels;  // the labels of its series, comma-separated; "" for none
    series_writer series;
    int source;          // which figure of the reading, for writers that serve several families
    unsigned platforms;  // family_platforms
};

// The platform bit of a reading.
unsigned reading_platform(const node_reading& r);

// The table, in the order the families are written. The rows of node_memory_ and node_vmstat_
// each stand for one family per key of their file, named from the key.
const exposition_family* exposition_families(int* count);

// For the writers: starts a series (the family's HELP and TYPE lines first, then its name; the
// labels, if any, follow), and ends it with its value and a line feed.
void series_start(family_out* out);
void series_value(double value);
