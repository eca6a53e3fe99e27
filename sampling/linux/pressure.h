#pragma once
#include <stddef.h>
#include <stdint.h>

// /proc/pressure/{cpu,memory,io}: the time tasks waited for a resource (pressure stall
// information, Linux 4.20 and later, when the kernel was built with it and not switched off).

enum pressure_resource { PRESSURE_CPU, PRESSURE_MEMORY, PRESSURE_IO, PRESSURE_RESOURCES };

// The cumulative "total=" figures of one file, in microseconds. "some": at least one task
// waited; "full": every non-idle task waited at once (for the CPU only since Linux 5.13).
struct pressure_totals {
    bool some_read;
    bool full_read;
    uint64_t some_us;
    uint64_t full_us;
};

struct pressure_figures {
    pressure_totals of[PRESSURE_RESOURCES];
};

// The file name under "pressure/" for each resource: "cpu", "memory", "io".
const char* pressure_file(pressure_resource r);

// Parses one file's text ("some avg10=0.00 avg60=0.00 avg300=0.00 total=123\nfull ...").
void parse_pressure(const char* text, size_t len, pressure_totals* out);

// Reads the three files under the proc root `proc_fd`, each into `scratch` (cap bytes) in turn. A
// missing file leaves its resource unread. Returns how many files were read.
int read_pressure(int proc_fd, char* scratch, size_t cap, pressure_figures* out);
