// A helper of the Windows stage: uses BURN_PERCENT of one CPU for the seconds given as its
// argument (default 60), then ends by itself. Busy for its share of each 20 ms, asleep for the
// rest, so that its CPU time grows at a known pace while the exposition is read.
#include <windows.h>
#include <stdlib.h>

#ifndef BURN_PERCENT
#error "BURN_PERCENT must be defined by the build"
#endif

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? atol(argv[1]) : 60;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG period = frequency.QuadPart / 50;  // 20 ms
    const LONGLONG busy = period * BURN_PERCENT / 100;
    const LONGLONG end = start.QuadPart + seconds * frequency.QuadPart;
    volatile unsigned long spins = 0;
    for (LONGLONG slice = start.QuadPart; slice < end; slice += period) {
        do {
            spins = spins + 1;
            QueryPerformanceCounter(&now);
        } while (now.QuadPart - slice < busy);
        const LONGLONG left = slice + period - now.QuadPart;
        if (left > 0) Sleep(static_cast<DWORD>(left * 1000 / frequency.QuadPart));
    }
    return 0;
}
