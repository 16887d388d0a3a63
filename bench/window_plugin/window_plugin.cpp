// The benchmark's window plug-in (npbenchwin.dll): a real module, so that
// the library guards its code as any plug-in's, with message-only windows of
// a class of its own and a subclass of the child window it is handed. Its
// embed arguments say what it does, so that the library's path and the bare
// one run the very same entries:
//   keep=N    NPP_New makes N windows of its class and keeps them until NPP_Destroy
//   churn=N   NPP_New makes N windows of its class, then destroys them all
//   toggle=1  NPP_SetWindow leaves the child alone; each NPP_WriteReady then
//             subclasses it, and the next gives the earlier procedure back
// Without toggle, NPP_SetWindow subclasses the child, as most plug-ins do.
// The subclass answers BenchPing itself and passes every other message on.
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "hosting/npapi.h"
#include "window_plugin.h"

namespace {

struct Instance {
    HWND *kept;
    int keptCount;
    bool toggle;
    HWND child;
    WNDPROC below; // what the subclass replaced; null while the child is not subclassed
};

const char ClassName[] = "BenchPluginWindow";
HINSTANCE Module = nullptr;

// The subclassed children and what lies below each: a handful at most.
struct Subclass {
    HWND window;
    WNDPROC below;
};
Subclass Subclasses[16];

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK subclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == BenchPing)
        return BenchPingAnswer;
    for (const Subclass &subclass : Subclasses)
        if (subclass.window == window)
            return CallWindowProcA(subclass.below, window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

void subclass(Instance *instance)
{
    instance->below = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(instance->child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProcedure)));
    for (Subclass &entry : Subclasses) {
        if (!entry.window || entry.window == instance->child) {
            entry = {instance->child, instance->below};
            return;
        }
    }
}

void giveBack(Instance *instance)
{
    SetWindowLongPtrA(instance->child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(instance->below));
    instance->below = nullptr;
}

HWND makeWindow()
{
    return CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Module, nullptr);
}

int argument(int16_t argc, char *argn[], char *argv[], const char *name)
{
    for (int i = 0; i < argc; i++)
        if (argn[i] && argv[i] && strcmp(argn[i], name) == 0)
            return atoi(argv[i]);
    return 0;
}

NPError newInstance(NPMIMEType, NPP npp, uint16_t, int16_t argc, char *argn[], char *argv[], NPSavedData *)
{
    Instance *instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
    if (!instance)
        return NPERR_GENERIC_ERROR;
    npp->pdata = instance;
    instance->toggle = argument(argc, argn, argv, "toggle") != 0;
    // All made first, then all destroyed, as a plug-in that builds its
    // windows and then finds it needs none of them.
    int churn = argument(argc, argn, argv, "churn");
    HWND *churned = churn > 0 ? static_cast<HWND *>(calloc(churn, sizeof(HWND))) : nullptr;
    for (int i = 0; churned && i < churn; i++)
        churned[i] = makeWindow();
    for (int i = 0; churned && i < churn; i++)
        DestroyWindow(churned[i]);
    free(churned);
    int keep = argument(argc, argn, argv, "keep");
    instance->kept = keep > 0 ? static_cast<HWND *>(calloc(keep, sizeof(HWND))) : nullptr;
    for (int i = 0; instance->kept && i < keep; i++)
        instance->kept[instance->keptCount++] = makeWindow();
    return NPERR_NO_ERROR;
}

NPError destroyInstance(NPP npp, NPSavedData **)
{
    Instance *instance = static_cast<Instance *>(npp->pdata);
    if (!instance)
        return NPERR_NO_ERROR;
    if (instance->below)
        giveBack(instance);
    for (int i = 0; i < instance->keptCount; i++)
        DestroyWindow(instance->kept[i]);
    free(instance->kept);
    free(instance);
    npp->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError setWindow(NPP npp, NPWindow *window)
{
    Instance *instance = static_cast<Instance *>(npp->pdata);
    if (!instance || !window || instance->child)
        return NPERR_NO_ERROR;
    instance->child = static_cast<HWND>(window->window);
    if (!instance->toggle)
        subclass(instance);
    return NPERR_NO_ERROR;
}

NPError newStream(NPP, NPMIMEType, NPStream *, NPBool, uint16_t *stype)
{
    *stype = NP_NORMAL;
    return NPERR_NO_ERROR;
}

NPError destroyStream(NPP, NPStream *, NPReason) { return NPERR_NO_ERROR; }

int32_t writeReady(NPP npp, NPStream *)
{
    Instance *instance = static_cast<Instance *>(npp->pdata);
    if (instance && instance->toggle && instance->child) {
        if (instance->below)
            giveBack(instance);
        else
            subclass(instance);
    }
    return BenchWindowChunk;
}

int32_t write(NPP, NPStream *, int32_t, int32_t len, void *) { return len; }

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    if (!funcs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    funcs->newp = newInstance;
    funcs->destroy = destroyInstance;
    funcs->setwindow = setWindow;
    funcs->newstream = newStream;
    funcs->destroystream = destroyStream;
    funcs->writeready = writeReady;
    funcs->write = write;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *) { return NPERR_NO_ERROR; }
extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Module = instance;
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = ClassName;
        // Without its class the module makes no windows, and the benchmark
        // says so when it finds none.
        RegisterClassA(&windowClass);
    }
    return TRUE;
}
