/* The smallest plug-in module: no runtime library, the three exports, and
   NP_GetEntryPoints leaves the table as it is, so the module is loaded,
   noted and initialised like any plug-in but offers no instance calls.
   Tests copy it many times over. Built three ways: plain (nptiny), at a
   fixed image base (npfixed), and with a DLL entry that faults on attach
   while the environment names TLJV_DLLMAIN_FAULT (npdllmain). */
#include <windows.h>

#ifdef TINY_DLLMAIN_FAULT
static int *volatile WildPointer = (int *)0x10;
#endif

/* tinyEntry */
BOOL WINAPI tinyEntry(HINSTANCE instance, DWORD reason, void *reserved)
{
    (void)instance;
    (void)reserved;
#ifdef TINY_DLLMAIN_FAULT
    if (reason == DLL_PROCESS_ATTACH && GetEnvironmentVariableA("TLJV_DLLMAIN_FAULT", NULL, 0) != 0)
        *WildPointer = 1;
#else
    (void)reason;
#endif
    return TRUE;
}

__declspec(dllexport) short WINAPI NP_GetEntryPoints(void *pluginFuncs)
{
    (void)pluginFuncs;
    return 0;
}

__declspec(dllexport) short WINAPI NP_Initialize(void *browserFuncs)
{
    (void)browserFuncs;
    return 0;
}

__declspec(dllexport) short WINAPI NP_Shutdown(void) { return 0; }
