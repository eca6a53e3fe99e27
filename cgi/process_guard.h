#pragma once

// Keeps other programs of the same user out of this process; call first, before anything else.
// On Linux the process becomes non-dumpable: its /proc/<pid> files (environ, with KIV_PASSWORD,
// among them) belong to root, no program of the same user may attach to it, and the children it
// forks inherit this. Elsewhere it does nothing.
void guard_process();
