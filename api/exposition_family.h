#pragma once
#include <initializer_list>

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

struct exposition_family {
    const char* name;    // a prefix for the rows that write one family per kernel key (see below)
    const char* type;    // "gauge", "counter", or "untyped" where the kernel does not say
    const char* help;
    const char* unit;    // of the value: "bytes", "seconds", or "" for a count, ratio or constant
    const char* labels;  // the labels of its series, comma-separated; "" for none
    // The writers of a Linux and of a Windows reading's series (nullptr where that platform has
    // no such figure): one family name, one meaning, whichever platform's figures it is written
    // from. The exposition hands each writer the row with its platform's writer in `series`.
    series_writer series;
    series_writer windows_series;
};

// The families of the registered collectors (sampling/linux/collectors/), from the reading's
// series table under each collector's own family rows; written after the table's.
void write_registered_families(const node_reading& r);

// The table, in the order the families are written. The rows of node_memory_ and node_vmstat_
// each stand for one family per key of their file, named from the key.
const exposition_family* exposition_families(int* count);

// For the writers: starts a series (the family's HELP and TYPE lines first, then its name; the
// labels, if any, follow), and ends it with its value and a line feed.
void series_start(family_out* out);
void series_value(double value);
// The same with a count, written as an integer.
void series_count(uint64_t count);

// For the writers: the labels of a series, after series_start: `{name="value",...}` with the names
// of its family's labels column, in order, each with its value (escaped as the format requires),
// so that the column is what is written. A family without labels writes nothing.
void series_labels(const family_out* out, const char* const* values, int count);
inline void series_labels(const family_out* out, std::initializer_list<const char*> values) {
    series_labels(out, values.begin(), static_cast<int>(values.size()));
}
// The same with the names given: `count` names and values.
void series_named_labels(const char* const* names, const char* const* values, int count);

// Writes family `name`, one of those a prefix row stands for, with its own HELP and TYPE lines and
// one series without labels.
void keyed_series(const exposition_family& f, const char* name, const char* help, double value);
