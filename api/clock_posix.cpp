#include <string.h>
#include <time.h>
#include <unistd.h>

#include "api/clock.h"

void utc_stamp(char* out40) {
#ifdef RAVLEN_FIXTURE_BUILD
    // The tests' fixture program: a fixed stamp, so that whole documents compare byte for byte.
    const time_t now = 946684800;  // 2000-01-01T00:00:00Z
#else
    const time_t now = time(nullptr);
#endif
    struct tm utc;
    if (!gmtime_r(&now, &utc) || strftime(out40, 40, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
        strncpy(out40, "1970-01-01T00:00:00Z", 39);
        out40[39] = '\0';
    }
}

long current_process_id() { return static_cast<long>(getpid()); }
