#pragma once
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

// The figures of the collectors that keep to one file each (sampling/linux/collectors/), as
// plain rows of series: each row names its collector and family, holds its label values in a
// pool of strings and its value, a count or a measure. The families themselves (name, type, help,
// label names) are the collector's own table; the exposition writes the rows under them.

constexpr int MAX_FAMILY_LABELS = 6;

struct family_row {
    const char* name;  // a keyed family: the start of each series' name, which its key completes
    const char* type;  // "gauge", "counter" or "untyped"
    const char* help;  // a keyed family: the start of each series' help, which its key completes
    // The names of its labels, in the order written; the rows hold one value for each.
    const char* labels[MAX_FAMILY_LABELS];
    bool keyed;
};

struct series_row {
    uint16_t collector;  // its index among the registered collectors
    uint16_t family;     // its index in the collector's families
    uint32_t key;        // offset of its key in the pool (keyed families), else 0
    uint32_t label[MAX_FAMILY_LABELS];  // offsets of its label values in the pool
    bool integer;        // `count` holds the value, else `value`
    uint64_t count;
    double value;
};

constexpr int MAX_SERIES = 8192;
constexpr size_t SERIES_POOL = size_t{256} * 1024;
constexpr int MAX_REGISTERED_COLLECTORS = 32;

struct series_table {
    int count;
    int dropped;         // series left out: the rows or the pool were full
    int dropped_of[MAX_REGISTERED_COLLECTORS];  // the same by collector
    uint32_t pool_used;  // byte 0 of the pool is the empty string
    series_row rows[MAX_SERIES];
    char pool[SERIES_POOL];
};

// Empties the table without touching its rows: they are written before they are read.
void clear_series(series_table* t);

inline const char* pool_text(const series_table& t, uint32_t at) { return t.pool + at; }

// Where a collector's parsers put their series: the table, the collector's index and its families.
struct series_sink {
    series_table* table;
    uint16_t collector;
    const family_row* families;
    int family_count;
};

// Adds a series of family `family` with one value per label of the family, in its order. False
// (and the series counted as dropped) when the table is full, or when the family or the number of
// values is not the family's: a row can only hold what its family says it writes.
bool put_count(series_sink* out, int family, uint64_t value, std::initializer_list<const char*> labels = {});
bool put_value(series_sink* out, int family, double value, std::initializer_list<const char*> labels = {});
// A series of a keyed family, whose name and help end with `key`; no labels.
bool put_keyed_count(series_sink* out, int family, const char* key, uint64_t value);

// The number of rows of a fixed table, for the collectors' tables.
template <typename T, size_t N>
constexpr int count_of(const T (&)[N]) {
    return static_cast<int>(N);
}
