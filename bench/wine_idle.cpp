// A Windows process that does nothing for the seconds given (default 600): the benchmark under
// Wine fills the system's process list with these.
#include <windows.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    Sleep(static_cast<DWORD>((argc > 1 ? atol(argv[1]) : 600) * 1000));
    return 0;
}
