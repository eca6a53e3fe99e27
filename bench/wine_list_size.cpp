// Prints the bytes NtQuerySystemInformation asks for to hold the system's process list: what the
// Windows build's metrics request commits for each of its two lists at this process count.
#include <windows.h>
#include <winternl.h>
#include <stdio.h>

int main() {
    typedef NTSTATUS(NTAPI * query_fn)(ULONG, PVOID, ULONG, PULONG);
    const query_fn query = reinterpret_cast<query_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    ULONG wanted = 0;
    if (query) query(5, nullptr, 0, &wanted);  // SystemProcessInformation
    printf("%lu\n", static_cast<unsigned long>(wanted));
    return 0;
}
