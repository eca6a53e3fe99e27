#include "cgi/stdout_mode.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

void prepare_stdout() { _setmode(_fileno(stdout), _O_BINARY); }
#else
#include <signal.h>
#include <stdio.h>

void prepare_stdout() {
    signal(SIGPIPE, SIG_IGN);
    // A whole answer in a few large writes rather than one per 4 KiB; before any output.
    static char buffer[1 << 16];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}
#endif
