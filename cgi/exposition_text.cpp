#include "cgi/exposition_text.h"

#include <math.h>
#include <stdio.h>

#include "cgi/utf8.h"

void label_value_str(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    putchar('"');
    while (*s) {
        // The run of bytes that pass as they are, written at once.
        const unsigned char* run = s;
        while (*s && *s < 0x80 && *s != '\\' && *s != '"' && *s != '\n') s++;
        if (s > run) fwrite(run, 1, static_cast<size_t>(s - run), stdout);
        if (!*s) break;
        if (*s >= 0x80) {
            s = put_utf8_sequence(s);
            continue;
        }
        switch (*s) {
            case '\\': fwrite("\\\\", 1, 2, stdout); break;
            case '"': fwrite("\\\"", 1, 2, stdout); break;
            default: fwrite("\\n", 1, 2, stdout); break;
        }
        s++;
    }
    putchar('"');
}

void sample_value(double value) {
    if (isnan(value)) {
        fwrite("NaN", 1, 3, stdout);
    } else if (isinf(value)) {
        fwrite(value > 0 ? "+Inf" : "-Inf", 1, 4, stdout);
    } else if (value > -1e15 && value < 1e15 && value == static_cast<double>(static_cast<long long>(value)) &&
               (value != 0 || !signbit(value))) {
        // A whole number of at most 15 digits reads the same as "%.15g" writes it; the digits
        // come without printf's work on a double.
        const long long whole = static_cast<long long>(value);
        if (whole < 0) putchar('-');
        sample_count(static_cast<unsigned long long>(whole < 0 ? -whole : whole));
    } else {
        printf("%.15g", value);
    }
}

void sample_count(unsigned long long count) {
    char digits[24];
    char* p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count);
    fwrite(p, 1, static_cast<size_t>(digits + sizeof digits - p), stdout);
}
