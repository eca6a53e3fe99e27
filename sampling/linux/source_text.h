#pragma once
#include <stddef.h>
#include <stdint.h>

#include "sampling/linux/proc_text.h"

// Helpers shared by the parsers of single kernel files: full-range unsigned counters, whole
// lines only, and the octal escapes the kernel writes into paths.

// Reads an unsigned decimal counter after blanks, over the whole uint64 range. False when no
// digit follows, when a digit run does not end at a blank or line end, or when the value does not
// fit in 64 bits: a counter that cannot be read exactly is not read at all.
bool read_u64(text_cursor* c, uint64_t* value);

// The length of the text's whole lines: a text cut by the reader's buffer (`cut`) loses its last,
// partial line.
size_t whole_lines(const char* text, long n, bool cut);

// Reads the file at `path` under the directory `root_fd` into `buf` (capacity `cap`, at least 2),
// NUL-terminated. When the file fills the buffer, the text is cut after its last whole line so
// that no parser sees half a row. Returns the length, or -1 when the file cannot be read.
long read_lines(int root_fd, const char* path, char* buf, size_t cap);

enum field_take { FIELD_NONE, FIELD_TAKEN, FIELD_TOO_LONG };

// Copies the field at the cursor (up to the next blank or line feed) into `out` (capacity bytes,
// NUL-terminated) and moves past it. Anything but FIELD_TAKEN leaves `out` empty: FIELD_NONE when
// the line has no further field, FIELD_TOO_LONG when it does not fit (a cut name would name
// another thing).
field_take take_field(text_cursor* c, char* out, size_t capacity);

// Like take_field, but decodes the kernel's "\ooo" escapes (space, tab, line feed, backslash in
// mount points and device names). An escape that is not three octal digits, or that would give a
// NUL byte, is kept as it is.
field_take take_escaped_field(text_cursor* c, char* out, size_t capacity);

// The cursor's text up to the end of the current line (not including the line feed).
text_cursor line_of(text_cursor c);
