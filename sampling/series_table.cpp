/*
 * Appends series rows to a series_table for one collector's series_sink. start_row checks the
 * family, its label count and whether it is keyed. It then takes the next row and copies the key
 * and label values into the string pool. The put_ functions set the integer or floating value. A
 * row that cannot be stored is counted as dropped, in total and for its collector, and leaves the
 * pool as it was.
 */
#include "sampling/series_table.h"

#include <string.h>

namespace {

void clear_series_pool(series_table* t) {
    t->pool[0] = '\0';
    t->pool_used = 1;
}

// Copies `text` into the pool; false when it does not fit.
bool pool_put(series_table* t, const char* text, uint32_t* at) {
    // Null and empty strings share offset 0, the pool's empty string, and take no room.
    if (!text || !*text) {
        *at = 0;
        return true;
    }
    // A table never cleared has pool_used 0; its empty string is set up first so no text lands at
    // offset 0.
    if (t->pool_used == 0) clear_series_pool(t);
    const size_t n = strlen(text) + 1;
    // n includes the terminating NUL, so "eth0" needs 5 bytes.
    if (n > SERIES_POOL - t->pool_used) return false;
    memcpy(t->pool + t->pool_used, text, n);
    *at = t->pool_used;
    t->pool_used += static_cast<uint32_t>(n);
    return true;
}

int label_count(const family_row& f) {
    int n = 0;
    while (n < MAX_FAMILY_LABELS && f.labels[n]) n++;
    return n;
}

void count_dropped(series_sink* out) {
    out->table->dropped++;
    // A collector index at or past MAX_REGISTERED_COLLECTORS is counted only in the total.
    if (out->collector < MAX_REGISTERED_COLLECTORS) out->table->dropped_of[out->collector]++;
}

series_row* start_row(series_sink* out, int family, const char* key, std::initializer_list<const char*> labels) {
    series_table* t = out->table;
    const bool fits_family = family >= 0 && family < out->family_count &&
                             static_cast<int>(labels.size()) == label_count(out->families[family]) &&
                             out->families[family].keyed == (key != nullptr);
    if (!fits_family || t->count >= MAX_SERIES) {
        count_dropped(out);
        return nullptr;
    }
    series_row* row = &t->rows[t->count];
    const uint32_t pool_before = t->pool_used;
    row->collector = out->collector;
    row->family = static_cast<uint16_t>(family);
    bool ok = pool_put(t, key, &row->key);
    int i = 0;
    for (const char* value : labels) ok = ok && pool_put(t, value, &row->label[i++]);
    if (!ok) {
        // Rolling pool_used back frees the strings already copied for this row; count was not
        // advanced, so the row slot is reused.
        t->pool_used = pool_before;
        count_dropped(out);
        return nullptr;
    }
    t->count++;
    return row;
}

// A started row's value as a count; false when no row could be started.
bool set_count(series_row* row, uint64_t value) {
    if (!row) return false;
    row->integer = true;
    row->count = value;
    return true;
}

}  // namespace

void clear_series(series_table* t) {
    t->count = 0;
    t->dropped = 0;
    for (int& d : t->dropped_of) d = 0;
    clear_series_pool(t);
}

bool put_count(series_sink* out, int family, uint64_t value, std::initializer_list<const char*> labels) {
    return set_count(start_row(out, family, nullptr, labels), value);
}

bool put_value(series_sink* out, int family, double value, std::initializer_list<const char*> labels) {
    series_row* row = start_row(out, family, nullptr, labels);
    if (!row) return false;
    row->integer = false;
    row->value = value;
    return true;
}

bool put_keyed_count(series_sink* out, int family, const char* key, uint64_t value) {
    return set_count(start_row(out, family, key, {}), value);
}
