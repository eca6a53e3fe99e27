/*
 * Reads os-release text into fixed fields of os_release_info: parse_os_release matches each
 * KEY=VALUE line against the known keys and decodes its value, and read_os_release fills a scratch
 * buffer from a given path or the first standard place that reads.
 */
#include "sampling/linux/os_release.h"

#include <fcntl.h>
#include <string.h>

#include "sampling/linux/source_text.h"

// Decodes the value at [p, end) into `out`, cut to its capacity on a character boundary.
static void unquote(const char* p, const char* end, char* out) {
    while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) end--;
    // Four times the capacity, so the decoded bytes can run past the field and copy_cut alone
    // decides where to cut without splitting a character.
    char buf[OS_VALUE_CAP * 4];
    size_t n = 0;
    const char quote = p < end && (*p == '"' || *p == '\'') ? *p : '\0';
    if (quote) p++;
    for (; p < end && n < sizeof buf; p++) {
        if (quote && *p == quote) break;
        // A backslash escapes only outside single quotes and only before one of the four listed
        // characters; for example, \"a\" in double quotes decodes to "a", while \n stays as both
        // bytes.
        if (*p == '\\' && quote != '\'' && p + 1 < end && strchr("\"\\$`", p[1])) p++;
        buf[n++] = *p;
    }
    copy_cut(buf, n, out, OS_VALUE_CAP);
}

void parse_os_release(const char* text, size_t len, os_release_info* out) {
    memset(out, 0, sizeof *out);
    text_cursor all{text, text + len};
    for (bool more = len > 0; more; more = next_line(&all)) {
        text_cursor c = line_of(all);
        skip_blanks(&c);
        const char* eq = static_cast<const char*>(memchr(c.p, '=', static_cast<size_t>(c.end - c.p)));
        // A commented line is skipped even when it holds an "=".
        if (!eq || *c.p == '#') continue;
        const size_t key_len = static_cast<size_t>(eq - c.p);
        for (int f = 0; f < OS_FIELDS; f++) {
            // No break: a later line for the same key overwrites the value.
            if (strlen(os_field_key(static_cast<os_field>(f))) == key_len && memcmp(c.p, os_field_key(static_cast<os_field>(f)), key_len) == 0) unquote(eq + 1, c.end, out->value[f]);
        }
    }
}

bool read_os_release(const char* path, char* scratch, size_t cap, os_release_info* out) {
    const char* const standard[] = {"/etc/os-release", "/usr/lib/os-release"};
    long len = -1;
    if (path) {
        len = read_lines(AT_FDCWD, path, scratch, cap);
    } else {
        for (const char* p : standard) {
            len = read_lines(AT_FDCWD, p, scratch, cap);
            if (len >= 0) break;
        }
    }
    // A failed read (len -1) parses empty text, so the fields stay cleared by the memset.
    parse_os_release(scratch, len > 0 ? static_cast<size_t>(len) : 0, out);
    out->read = len >= 0;
    return out->read;
}
