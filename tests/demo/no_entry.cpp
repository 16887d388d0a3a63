// A module that declares a MIME type in its version resource but exports
// none of the plug-in entry points, so it loads and cannot be hosted.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, void *) { return TRUE; }
