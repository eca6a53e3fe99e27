/*
 * Text helpers for single-file parsers: a checked decimal reader, cutting a text to whole lines,
 * and field copying with optional decoding of the kernel's octal escapes. All work on text_cursor
 * ranges. read_u64 advances the cursor only on success, while copy_field always moves past the
 * whole field, even one that does not fit.
 */
#include "sampling/linux/source_text.h"

#include <string.h>

#include "sampling/linux/proc_files.h"

static bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
static bool ends_field(const text_cursor& c) {
    return c.p >= c.end || *c.p == ' ' || *c.p == '\t' || *c.p == '\n' || *c.p == '\r';
}

bool read_u64(text_cursor* c, uint64_t* value) {
    skip_blanks(c);
    text_cursor t = *c;
    if (t.p >= t.end || !is_digit(*t.p)) return false;
    uint64_t v = 0;
    for (; t.p < t.end && is_digit(*t.p); t.p++) {
        const unsigned d = static_cast<unsigned>(*t.p - '0');
        // Rejects overflow before it happens: "18446744073709551616" fails at its last digit.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    // A digit run glued to other text, such as "12abc", is refused and the cursor stays put.
    if (!ends_field(t)) return false;
    *c = t;
    *value = v;
    return true;
}

// With cut, "a\nbc" gives 2, dropping the partial "bc"; without cut the full length stays.
size_t whole_lines(const char* text, long n, bool cut) {
    size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    if (cut) {
        while (len > 0 && text[len - 1] != '\n') len--;
    }
    return len;
}

long read_lines(int root_fd, const char* path, char* buf, size_t cap) {
    const long len = read_whole(root_fd, path, buf, cap);
    if (len < 0) return -1;
    // The buffer counts as filled when len reaches cap - 1, and only then is a partial last line
    // dropped.
    const size_t whole = whole_lines(buf, len, static_cast<size_t>(len) == cap - 1);
    buf[whole] = '\0';
    return static_cast<long>(whole);
}

template <bool escaped>
static field_take copy_field(text_cursor* c, char* out, size_t capacity) {
    skip_blanks(c);
    size_t n = 0;
    bool fits = capacity > 0;
    while (!ends_field(*c)) {
        char ch = *c->p++;
        // The first digit is limited to 0..3 so the value fits a byte: "\040" becomes a space.
        // "\000" and escapes like "\9" stay literal.
        if (escaped && ch == '\\' && c->end - c->p >= 3 && c->p[0] >= '0' && c->p[0] <= '3' && c->p[1] >= '0' &&
            c->p[1] <= '7' && c->p[2] >= '0' && c->p[2] <= '7' && (c->p[0] | c->p[1] | c->p[2]) != '0') {
            ch = static_cast<char>((c->p[0] - '0') * 64 + (c->p[1] - '0') * 8 + (c->p[2] - '0'));
            c->p += 3;
        }
        // Once the field overflows, the rest is still consumed, so the cursor ends past the whole
        // field.
        if (n + 1 < capacity) {
            out[n++] = ch;
        } else {
            fits = false;
        }
    }
    if (!fits || n == 0) {
        if (capacity > 0) out[0] = '\0';
        // FIELD_NONE only when nothing was there and the buffer could hold a byte; otherwise any
        // failure is FIELD_TOO_LONG.
        return n == 0 && fits ? FIELD_NONE : FIELD_TOO_LONG;
    }
    out[n] = '\0';
    return FIELD_TAKEN;
}

field_take take_field(text_cursor* c, char* out, size_t capacity) { return copy_field<false>(c, out, capacity); }
field_take take_escaped_field(text_cursor* c, char* out, size_t capacity) {
    return copy_field<true>(c, out, capacity);
}

text_cursor line_of(text_cursor c) {
    // Without a line feed the whole remaining text is the line.
    const void* lf = c.p < c.end ? memchr(c.p, '\n', static_cast<size_t>(c.end - c.p)) : nullptr;
    if (lf) c.end = static_cast<const char*>(lf);
    return c;
}
