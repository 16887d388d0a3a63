// A plug-in module that misbehaves where its embed arguments say: "fault"
// names what it does (write: writes through a null pointer; null: calls a
// null function pointer; handled: writes through a null pointer under a
// handler of its own, then refuses to start; system: hands a wild buffer to
// GetEnvironmentVariableW, which faults inside with the environment's lock
// held; hang: never returns) and "in" where (NPP_New, the default, or the
// WM_PAINT of its child window). The faulting write is an export of its own,
// so that a test can tell the offset it must be reported at.
#include <windows.h>
#include <string.h>

#include "guard/guard.h"
#include "hosting/npapi.h"

// Read at run time, so that the compiler cannot take the write for one that
// never happens and leave it out.
int *volatile NullPointer;

extern "C" __declspec(dllexport) __attribute__((noinline)) void demoFaultWriting() { *NullPointer = 1; }

namespace {

enum Misdeed { NONE, WRITE, NULL_CALL, HANDLED, SYSTEM, HANG };

Misdeed DoInNew, DoInPaint;
WNDPROC ChildProcedure;
void (*volatile NullFunction)();

Misdeed misdeedNamed(const char *name)
{
    const struct {
        const char *name;
        Misdeed misdeed;
    } known[] = {{"write", WRITE}, {"null", NULL_CALL}, {"handled", HANDLED}, {"system", SYSTEM}, {"hang", HANG}};
    for (const auto &entry : known)
        if (strcmp(entry.name, name) == 0)
            return entry.misdeed;
    return NONE;
}

// False when the plug-in is to refuse its call afterwards.
bool misbehave(Misdeed misdeed)
{
    switch (misdeed) {
    case NONE:
        return true;
    case WRITE:
        demoFaultWriting();
        return true;
    case NULL_CALL:
        NullFunction();
        return true;
    case HANDLED:
        guardCall(guardTakeAll, nullptr, nullptr, [] { demoFaultWriting(); });
        return false;
    case SYSTEM:
        GetEnvironmentVariableW(L"PATH", reinterpret_cast<WCHAR *>(0x10), 100);
        return true;
    case HANG:
        for (;;)
            Sleep(1000);
    }
    return true;
}

LRESULT CALLBACK childProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        misbehave(DoInPaint);
    return CallWindowProcA(ChildProcedure, window, message, wParam, lParam);
}

NPError misbehavingNew(NPMIMEType, NPP, uint16_t, int16_t argc, char *argn[], char *argv[], NPSavedData *)
{
    Misdeed misdeed = NONE;
    bool inPaint = false;
    for (int16_t i = 0; i < argc; ++i) {
        if (strcmp(argn[i], "fault") == 0)
            misdeed = misdeedNamed(argv[i]);
        if (strcmp(argn[i], "in") == 0)
            inPaint = strcmp(argv[i], "WM_PAINT") == 0;
    }
    (inPaint ? DoInPaint : DoInNew) = misdeed;
    return misbehave(DoInNew) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

NPError misbehavingSetWindow(NPP, NPWindow *window)
{
    HWND child = window ? static_cast<HWND>(window->window) : nullptr;
    if (child && !ChildProcedure)
        ChildProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(childProcedure)));
    if (child)
        InvalidateRect(child, nullptr, TRUE);
    return NPERR_NO_ERROR;
}

NPError misbehavingDestroy(NPP, NPSavedData **) { return NPERR_NO_ERROR; }
NPError misbehavingNewStream(NPP, NPMIMEType, NPStream *, NPBool, uint16_t *) { return NPERR_NO_ERROR; }
int32_t misbehavingWriteReady(NPP, NPStream *) { return 0x7fffffff; }
int32_t misbehavingWrite(NPP, NPStream *, int32_t, int32_t len, void *) { return len; }
NPError misbehavingDestroyStream(NPP, NPStream *, NPReason) { return NPERR_NO_ERROR; }

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    funcs->newp = misbehavingNew;
    funcs->destroy = misbehavingDestroy;
    funcs->setwindow = misbehavingSetWindow;
    funcs->newstream = misbehavingNewStream;
    funcs->writeready = misbehavingWriteReady;
    funcs->write = misbehavingWrite;
    funcs->destroystream = misbehavingDestroyStream;
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *) { return NPERR_NO_ERROR; }
extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
