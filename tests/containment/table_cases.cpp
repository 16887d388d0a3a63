// The table of plug-in modules tells the truth: a DLL that lands where an
// unloaded plug-in lay is not a plug-in, two service threads noting modules
// at once lose none, and a module beyond the 256th is still quarantined.
#include "fault_bed.h"

#include <vector>

#include "plugin_modules_api.h"
#include "streams/streams.h"

namespace {

const uintptr_t FixedBase = 0x5A000000;

// The helper's window is made on the service thread, inside a call of the
// bystander's, and a message posted to it is dispatched by the loop, where
// its procedure faults in the helper's code.
void helperFaultInTheLoop(HMODULE helper)
{
    auto makeWindow = recorderExport<HWND(WINAPI *)(UINT)>(helper, "fixedHelperMakeWindow");
    if (!makeWindow)
        endCase(ExitSetUpFailed, "the helper has no fixedHelperMakeWindow");
    HWND window = nullptr;
    TheBed.bystander.reset();
    TheBed.bystander.state->control.hooks[REC_WRITE_READY] = [&](RecorderState &, const RecorderCall &) {
        window = makeWindow(PostedCrashMessage);
    };
    int32_t stream = nativeNewStream(TheBed.streamObject, TheBed.bystanderPlugin,
                                     javaNewString("http://example.test/h"), javaNewString("application/x-data"), 0,
                                     6, 0);
    nativeWriteReady(TheBed.streamObject, TheBed.bystanderPlugin, stream);
    nativeDestroyStream(TheBed.streamObject, TheBed.bystanderPlugin, stream, 1);
    TheBed.bystander.reset();
    if (!window)
        endCase(ExitSetUpFailed, "no helper window on the service thread");
    say("the helper's module is a plug-in to the library: %d", isPluginModule(helper));
    step("posting the message whose procedure faults in the helper");
    PostMessageA(window, PostedCrashMessage, 0, 0);
    Sleep(500);
    say(MARK_REQUEST_RETURNED " the process went on; the helper quarantined %d", pluginModuleQuarantined(helper));
    check(bystanderServed(), "the bystander is served");
    check(false, "the process ended at the fault (it went on)");
}

// The fixed plug-in is loaded by the library alone and unloaded by the
// dispose; the helper then takes its address.
void helperAtAReleasedPluginsAddress()
{
    std::string plugin = copyModule("npfixed.dll");
    JavaHandle *object = newEmbed("application/x-tljv-fixed", {}, {});
    if (!check(nativeInitPlugin(object, javaNewString(plugin.c_str()), 0) == 1, "the fixed plug-in initialises"))
        endCase(ExitSetUpFailed, "set-up failed");
    HMODULE loaded = GetModuleHandleA(plugin.c_str());
    say("the fixed plug-in lies at %p; a plug-in to the library: %d", static_cast<void *>(loaded),
        isPluginModule(loaded));
    if (reinterpret_cast<uintptr_t>(loaded) != FixedBase)
        endCase(ExitSetUpFailed, "the fixed plug-in is not at its preferred base");
    nativeDisposePlugin(object, 0);
    if (GetModuleHandleA(plugin.c_str()))
        endCase(ExitSetUpFailed, "the fixed plug-in is still loaded after the dispose");
    HMODULE helper = LoadLibraryA(copyModule("fixedhelper.dll").c_str());
    say("the helper lies at %p", static_cast<void *>(helper));
    if (helper != loaded)
        endCase(ExitSetUpFailed, "the helper did not land at the plug-in's address");
    helperFaultInTheLoop(helper);
}

// The same helper where no plug-in ever lay.
void helperWhereNoPluginLay()
{
    HMODULE helper = LoadLibraryA(copyModule("fixedhelper.dll").c_str());
    say("the helper lies at %p", static_cast<void *>(helper));
    if (!helper)
        endCase(ExitSetUpFailed, "the helper does not load");
    helperFaultInTheLoop(helper);
}

// Each thread notes its own modules; both meet before each one, so that
// every note of one thread runs at the same moment as a note of the other,
// as two service threads initialising plug-ins would at worst. Spinning,
// not waiting on an event: a note takes microseconds, less than a wake-up
// would part the threads by.
struct Noter {
    const std::vector<HMODULE> *modules;
    volatile LONG *arrived;
};

DWORD WINAPI noteModules(void *parameter)
{
    Noter *noter = static_cast<Noter *>(parameter);
    LONG turn = 0;
    for (HMODULE module : *noter->modules) {
        turn += 2;
        InterlockedIncrement(noter->arrived);
        while (*noter->arrived < turn)
            YieldProcessor();
        rememberPluginModule(module);
    }
    return 0;
}

// Two threads note 120 distinct modules each at once: every one must be
// found afterwards.
void twoWriters()
{
    const int PerThread = 120;
    std::vector<HMODULE> halves[2];
    for (std::vector<HMODULE> &half : halves)
        for (int i = 0; i < PerThread; i++) {
            HMODULE module = LoadLibraryA(copyModule("nptiny.dll").c_str());
            if (!module)
                endCase(ExitSetUpFailed, "a copy of the tiny module does not load");
            half.push_back(module);
        }
    volatile LONG arrived = 0;
    Noter noters[2] = {{&halves[0], &arrived}, {&halves[1], &arrived}};
    HANDLE threads[2];
    step("two threads note their modules at once");
    for (int i = 0; i < 2; i++)
        threads[i] = CreateThread(nullptr, 0, noteModules, &noters[i], 0, nullptr);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    int found = 0;
    for (const std::vector<HMODULE> &half : halves)
        for (HMODULE module : half)
            found += isPluginModule(module);
    check(found == 2 * PerThread, "every module noted is found (%d of %d)", found, 2 * PerThread);
}

// 260 distinct plug-in modules initialised by the library, then a crasher
// whose NPP_New faults.
void beyondTheTable()
{
    const int Modules = 260;
    for (int i = 0; i < Modules; i++) {
        JavaHandle *object = newEmbed("application/x-tljv-tiny", {}, {});
        if (!nativeInitPlugin(object, javaNewString(copyModule("nptiny.dll").c_str()), 0))
            endCase(ExitSetUpFailed, "a copy of the tiny module does not initialise");
    }
    Crasher crasher;
    if (!copyCrasher(&crasher, true) || !initCrasher(&crasher))
        endCase(ExitSetUpFailed, "set-up failed");
    crasher.crasher.crashAt(REC_NEW, CRASH_WRITE);
    step("nativeStartPlugin of the 261st module, which faults in NPP_New");
    check(nativeStartPlugin(crasher.object) == 0, "nativeStartPlugin is false");
    checkContained(&crasher);
}

} // namespace

const FaultCase TableCases[] = {
    {"helper-at-a-released-plugins-address", helperAtAReleasedPluginsAddress},
    {"helper-where-no-plugin-lay", helperWhereNoPluginLay},
    {"two-writers", twoWriters},
    {"beyond-256-modules", beyondTheTable},
    {nullptr, nullptr},
};
