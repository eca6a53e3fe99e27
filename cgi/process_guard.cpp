/*
 * On Linux makes the process non-dumpable; elsewhere does nothing.
 */
#include "cgi/process_guard.h"

#ifdef __linux__
#include <sys/prctl.h>

void guard_process() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }
#else
void guard_process() {}
#endif
