// The table of loaded plug-in modules and their quarantine marks.
#include "hosting/plugin_modules.h"

// One module the library has loaded. Entries are only ever added, on the
// service thread, and a mark is a plain word set once; the disposing thread
// reads them without a lock, which the fixed array allows (nothing moves).
struct PluginModule {
    HMODULE module;
    volatile LONG quarantined;
};

// Far more distinct modules than a plug-in folder holds. A module beyond it
// is not noted: its calls are still guarded, but a fault in it cannot be
// remembered, and the message loop cannot place a fault in its code.
static const int PluginModuleLimit = 256;
static PluginModule PluginModules[PluginModuleLimit];
static volatile LONG PluginModuleCount = 0;

static PluginModule *findPluginModule(HMODULE module)
{
    if (!module)
        return nullptr;
    LONG count = PluginModuleCount;
    for (LONG i = 0; i < count; i++)
        if (PluginModules[i].module == module)
            return &PluginModules[i];
    return nullptr;
}

/* rememberPluginModule */
void rememberPluginModule(HMODULE module)
{
    if (!module || findPluginModule(module) || PluginModuleCount == PluginModuleLimit)
        return;
    PluginModules[PluginModuleCount].module = module;
    PluginModules[PluginModuleCount].quarantined = 0;
    // Counted only once the entry is whole, for readers on other threads.
    InterlockedIncrement(&PluginModuleCount);
}

/* isPluginModule */
bool isPluginModule(HMODULE module)
{
    return findPluginModule(module) != nullptr;
}

/* pluginModuleQuarantined */
bool pluginModuleQuarantined(HMODULE module)
{
    PluginModule *found = findPluginModule(module);
    return found && found->quarantined;
}

// Puts the default procedure back on a window of this process whose
// procedure lies in the module given as context.
static BOOL CALLBACK releaseWindow(HWND window, LPARAM context)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return TRUE;
    void *procedure = reinterpret_cast<void *>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    if (guardModuleOf(procedure) == reinterpret_cast<HMODULE>(context))
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
    return TRUE;
}

// A top-level window, then every window inside it.
static BOOL CALLBACK releaseWindowTree(HWND window, LPARAM context)
{
    releaseWindow(window, context);
    EnumChildWindows(window, releaseWindow, context);
    return TRUE;
}

/* quarantinePluginModule */
void quarantinePluginModule(HMODULE module)
{
    if (!module)
        return;
    PluginModule *found = findPluginModule(module);
    if (found)
        found->quarantined = 1;
    // The child windows of its instances live in Java's windows, and the
    // plug-in may have made windows of its own: all of them are found from
    // the top-level windows. Their procedure in the module is replaced, not
    // the windows destroyed: Java and the host still own them.
    EnumWindows(releaseWindowTree, reinterpret_cast<LPARAM>(module));
}
