/* The module that the benchmark copies for every plug-in candidate; only its
   version resource, added to each copy, is ever read. */
#include <windows.h>

/* templateEntry */
BOOL WINAPI templateEntry(HINSTANCE instance, DWORD reason, void *reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
