// conntrack_stat: the connection tracker's event counts, from net/stat/nf_conntrack: a line of
// column names, then one line of hex counts per CPU, summed here. The file is there only while
// the tracker is loaded, so its absence is no failure.
#include <string.h>

#include "sampling/collector_registry.h"
#include "sampling/linux/source_text.h"

namespace {

enum family { FOUND, INVALID, IGNORE, INSERT, INSERT_FAILED, DROP, EARLY_DROP, SEARCH_RESTART };

const family_row FAMILIES[] = {
    {"node_nf_conntrack_stat_found", "gauge", "Searches of the connection table that found their entry.", {}, false},
    {"node_nf_conntrack_stat_invalid", "gauge", "Packets the connection tracker could not track.", {}, false},
    {"node_nf_conntrack_stat_ignore", "gauge", "Packets that were already tracked, or need no tracking.", {}, false},
    {"node_nf_conntrack_stat_insert", "gauge", "Entries inserted into the connection table.", {}, false},
    {"node_nf_conntrack_stat_insert_failed", "gauge", "Entries whose insertion failed.", {}, false},
    {"node_nf_conntrack_stat_drop", "gauge", "Packets dropped because tracking them failed.", {}, false},
    {"node_nf_conntrack_stat_early_drop", "gauge", "Entries dropped to make room in a full table.", {}, false},
    {"node_nf_conntrack_stat_search_restart", "gauge", "Searches restarted because of a table resize.", {}, false},
};

// The columns kept, by the file's names; a kernel without one lacks its family.
const char* const COLUMN_NAMES[] = {"found", "invalid", "ignore", "insert", "insert_failed",
                                    "drop", "early_drop", "search_restart"};
// Index k names both COLUMN_NAMES[k] and family k, so this list must keep the enum's order.
constexpr int KEPT = count_of(COLUMN_NAMES);
// Header columns past this count are not mapped, and only that many values are read from each row.
constexpr int MAX_COLUMNS = 32;

// Lowercase hex only, as the file writes it; for example "0000002a" gives 42.
bool read_hex(text_cursor* c, uint64_t* value) {
    skip_blanks(c);
    uint64_t v = 0;
    int digits = 0;
    for (; c->p < c->end; c->p++, digits++) {
        const char ch = *c->p;
        const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
        if (d < 0) break;
        // A 17th digit fails here before the value could wrap.
        if (digits == 16) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    if (digits == 0) return false;
    *value = v;
    return true;
}

bool parse_conntrack_stat(const char* text, size_t len, series_sink* out) {
    // A header field that cannot be taken whole still counts as a column, with -1, so later values
    // stay lined up with their names.
    int kept_at[MAX_COLUMNS];  // the family of each column, or -1
    int columns = 0;
    text_cursor all{text, text + len};
    text_cursor header = line_of(all);
    char name[32];
    for (field_take took; columns < MAX_COLUMNS && (took = take_field(&header, name, sizeof name)) != FIELD_NONE;) {
        kept_at[columns] = -1;
        for (int k = 0; k < KEPT && took == FIELD_TAKEN; k++) {
            if (strcmp(name, COLUMN_NAMES[k]) == 0) kept_at[columns] = k;
        }
        columns++;
    }
    uint64_t sums[KEPT] = {};
    bool seen[KEPT] = {};
    int lines = 0;
    // The first next_line steps past the header, which line_of only looked at.
    for (bool more = next_line(&all); more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        for (int i = 0; i < columns; i++) {
            uint64_t v;
            // A row with more values than the header has columns is read only as far as the header
            // goes.
            if (!read_hex(&c, &v)) return false;  // a row shorter than its header
            const int k = kept_at[i];
            if (k < 0) continue;
            // Saturates instead of wrapping: a sum of UINT64_MAX - 1 plus 5 gives UINT64_MAX.
            sums[k] = sums[k] > UINT64_MAX - v ? UINT64_MAX : sums[k] + v;
            seen[k] = true;
        }
        lines++;
    }
    // A file with a header but no CPU rows fails.
    if (lines == 0) return false;
    // A family is written, even with a sum of 0, only when the header named its column.
    for (int k = 0; k < KEPT; k++) {
        if (seen[k]) put_count(out, k, sums[k]);
    }
    return true;
}

// As a companion, a missing file leaves this collector ok with no series.
const source_row SOURCES[] = {
    {FROM_PROC, "net/stat/nf_conntrack", 65536, SOURCE_COMPANION, parse_conntrack_stat},
};

}  // namespace

// There is no step of its own, so the collector's outcome comes from this one file.
extern constexpr collector_def conntrack_stat_collector = {SOURCES, count_of(SOURCES), nullptr, FAMILIES,
                                                       count_of(FAMILIES)};
