// The plug-in window with real windows: the host window is found through a
// peer chain built here, the child is made on the service thread, and the
// recorder reports what NPP_SetWindow was handed.
#include "hosting_fixture.h"

#include <string.h>

#include "hosting/plugin_window.h"

namespace {

class PluginWindow : public Hosting {
protected:
    void SetUp() override
    {
        Hosting::SetUp();
        recorder = hold();
        plugin = newEmbed("application/x-tljv-recorder", {}, {});
        ASSERT_TRUE(init(plugin));
        ASSERT_TRUE(nativeStartPlugin(plugin));
        host = newHostWindow();
        attachPeer(plugin, &chain, host);
        resize(300, 200);
    }
    void TearDown() override
    {
        nativeDisposePlugin(plugin, 0);
        DestroyWindow(host);
        Hosting::TearDown();
    }

    void resize(int32_t width, int32_t height)
    {
        setJavaField(plugin, TLPlugin_width, width);
        setJavaField(plugin, TLPlugin_height, height);
    }
    PluginRecord *record() { return pluginRecordOf(plugin); }
    // A parent destroys a child of another thread through that thread's
    // messages; a round trip to the service thread lets them run first.
    void settleServiceThread() { SendMessageA(service->window, WM_NULL, 0, 0); }
    std::vector<const RecorderCall *> setWindowCalls() { return recorderCallsOf(recorder.state, REC_SET_WINDOW); }

    RecorderModule recorder = {};
    JavaHandle *plugin = nullptr;
    HWND host = nullptr;
    PeerChain chain = {};
};

// The child's rectangle in its parent's client coordinates.
RECT childRect(HWND child)
{
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

} // namespace

TEST_F(PluginWindow, NoHostWindowMeansFalseAndNothingBuilt)
{
    enum Break { NoPeer, NoNativeObject, NoWindowHandle };
    for (Break where : {NoPeer, NoNativeObject, NoWindowHandle}) {
        SCOPED_TRACE(where);
        attachPeer(plugin, &chain, host);
        if (where == NoPeer)
            setJavaField(plugin, TLPlugin_componentPeer, 0);
        if (where == NoNativeObject)
            setJavaField(chain.peer, 1, 0);
        if (where == NoWindowHandle)
            setPeerWindow(&chain, nullptr);
        int32_t before = liveAllocations();
        EXPECT_FALSE(nativeSetWindow(plugin));
        EXPECT_EQ(liveAllocations(), before);
        EXPECT_EQ(record()->npWindow, nullptr);
        EXPECT_FALSE(nativeWindowCheck(plugin));
    }
    EXPECT_TRUE(setWindowCalls().empty());
}

TEST_F(PluginWindow, NoRecordMeansFalse)
{
    JavaHandle *bare = newTLPlugin();
    PeerChain bareChain;
    attachPeer(bare, &bareChain, host);
    EXPECT_FALSE(nativeSetWindow(bare));
    EXPECT_FALSE(nativeWindowCheck(bare));
}

TEST_F(PluginWindow, FirstCallMakesOneVisibleChildAndHandsItToThePlugin)
{
    EXPECT_FALSE(nativeWindowCheck(plugin));
    ASSERT_TRUE(nativeSetWindow(plugin));
    EXPECT_TRUE(nativeWindowCheck(plugin));
    HWND child = record()->childWindow;
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(GetParent(child), host);
    EXPECT_EQ(GetWindow(host, GW_CHILD), child);
    EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), nullptr); // the only child
    EXPECT_EQ(record()->parentWindow, host);
    EXPECT_EQ(GetWindowThreadProcessId(child, nullptr), service->id);
    char text[64];
    GetClassNameA(child, text, sizeof text);
    EXPECT_STREQ(text, "PluginWinClass");
    GetWindowTextA(child, text, sizeof text);
    EXPECT_STREQ(text, "Plugin Window");
    EXPECT_EQ(GetWindowLongA(child, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_POPUP), WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(GetWindowLongA(child, GWL_EXSTYLE) & ~WS_EX_NOPARENTNOTIFY, 0);
    EXPECT_EQ(reinterpret_cast<HMODULE>(GetWindowLongPtrA(child, GWLP_HINSTANCE)), record()->module);
    RECT rect = childRect(child);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 300);
    EXPECT_EQ(rect.bottom, 200);

    WNDCLASSA windowClass;
    ASSERT_TRUE(GetClassInfoA(record()->module, "PluginWinClass", &windowClass));
    EXPECT_EQ(windowClass.style, 0u);
    EXPECT_EQ(windowClass.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_EQ(windowClass.hCursor, LoadCursorA(nullptr, IDC_ARROW));

    std::vector<const RecorderCall *> calls = setWindowCalls();
    ASSERT_EQ(calls.size(), 1u);
    const NPWindow &given = calls[0]->window;
    EXPECT_EQ(calls[0]->instance, record()->instance);
    EXPECT_EQ(calls[0]->windowPointer, record()->npWindow);
    EXPECT_EQ(calls[0]->thread, service->id);
    EXPECT_EQ(given.window, child);
    EXPECT_EQ(given.x, 0);
    EXPECT_EQ(given.y, 0);
    EXPECT_EQ(given.width, 300u);
    EXPECT_EQ(given.height, 200u);
    EXPECT_EQ(given.clipRect.top, 0);
    EXPECT_EQ(given.clipRect.left, 0);
    EXPECT_EQ(given.clipRect.bottom, 200);
    EXPECT_EQ(given.clipRect.right, 300);
}

TEST_F(PluginWindow, SameHostKeepsTheChildAndThePluginKeepsItsDescription)
{
    ASSERT_TRUE(nativeSetWindow(plugin));
    HWND child = record()->childWindow;
    NPWindow *handed = record()->npWindow;

    // Second call: a new description naming the host, no plug-in call.
    ASSERT_TRUE(nativeSetWindow(plugin));
    NPWindow *kept = record()->npWindow;
    EXPECT_NE(kept, handed);
    EXPECT_EQ(kept->window, host);
    EXPECT_EQ(record()->childWindow, child);
    EXPECT_EQ(setWindowCalls().size(), 1u);
    EXPECT_TRUE(nativeWindowCheck(plugin));

    // The plug-in still reads the description it was handed, also after
    // blocks of the same size have been taken and scribbled over.
    void *scribbles[8];
    for (void *&block : scribbles) {
        block = malloc(sizeof(WindowDescription));
        memset(block, 0xEE, sizeof(WindowDescription));
    }
    NPWindow read = {};
    ASSERT_TRUE(recorder.readWindow(&read));
    for (void *block : scribbles)
        free(block);
    EXPECT_EQ(read.window, child);
    EXPECT_EQ(read.width, 300u);
    EXPECT_EQ(read.height, 200u);
    EXPECT_EQ(read.clipRect.right, 300);

    // Third call: true at once, nothing replaced.
    ASSERT_TRUE(nativeSetWindow(plugin));
    EXPECT_EQ(record()->npWindow, kept);
    EXPECT_EQ(setWindowCalls().size(), 1u);
}

TEST_F(PluginWindow, NewSizeForTheSameHostReachesNeitherChildNorPlugin)
{
    ASSERT_TRUE(nativeSetWindow(plugin));
    HWND child = record()->childWindow;
    resize(500, 400);
    ASSERT_TRUE(nativeSetWindow(plugin));
    NPWindow *resized = record()->npWindow;
    EXPECT_EQ(resized->window, host);
    EXPECT_EQ(resized->width, 500u);
    RECT rect = childRect(child);
    EXPECT_EQ(rect.right, 300);
    EXPECT_EQ(rect.bottom, 200);
    EXPECT_EQ(setWindowCalls().size(), 1u);
    NPWindow read = {};
    ASSERT_TRUE(recorder.readWindow(&read));
    EXPECT_EQ(read.window, child);
    EXPECT_EQ(read.width, 300u);
    // The same size again stops before any request.
    ASSERT_TRUE(nativeSetWindow(plugin));
    EXPECT_EQ(record()->npWindow, resized);
}

TEST_F(PluginWindow, NewHostWindowGetsANewChildAndANewSetWindow)
{
    ASSERT_TRUE(nativeSetWindow(plugin));
    ASSERT_TRUE(nativeSetWindow(plugin)); // the plug-in now holds an older description
    HWND oldChild = record()->childWindow;
    HWND newHost = newHostWindow();
    setPeerWindow(&chain, newHost);
    int32_t before = liveAllocations();
    ASSERT_TRUE(nativeSetWindow(plugin));
    // The new description replaces two: the record's and the plug-in's.
    EXPECT_EQ(liveAllocations(), before - 1);
    HWND newChild = record()->childWindow;
    EXPECT_NE(newChild, oldChild);
    EXPECT_EQ(GetParent(newChild), newHost);
    EXPECT_EQ(record()->parentWindow, newHost);
    std::vector<const RecorderCall *> calls = setWindowCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]->window.window, newChild);
    EXPECT_EQ(calls[1]->window.width, 300u);
    EXPECT_TRUE(nativeWindowCheck(plugin));

    // Win32 refuses to destroy a window for any thread but the one that made
    // it: the old child, made by the service thread, outlives the call here
    // and goes with its parent.
    EXPECT_TRUE(IsWindow(oldChild));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(oldChild));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DestroyWindow(host);
    settleServiceThread();
    EXPECT_FALSE(IsWindow(oldChild));
    host = newHost;
}

TEST_F(PluginWindow, RefusedSetWindowFailsAndARetryKeepsTheChildWithoutASecondCall)
{
    for (bool entryMissing : {false, true}) {
        SCOPED_TRACE(entryMissing ? "no setwindow entry" : "NPP_SetWindow refuses");
        if (entryMissing) {
            nativeDisposePlugin(plugin, 0);
            recorder.reset();
            recorder.state->control.missingEntries = 1u << REC_SET_WINDOW;
            ASSERT_TRUE(init(plugin));
        } else {
            recorder.state->control.setWindowResult = NPERR_GENERIC_ERROR;
        }
        EXPECT_FALSE(nativeSetWindow(plugin));
        EXPECT_FALSE(nativeWindowCheck(plugin));
        HWND child = record()->childWindow;
        EXPECT_TRUE(IsWindow(child));
        EXPECT_EQ(record()->parentWindow, host);
        EXPECT_EQ(setWindowCalls().size(), entryMissing ? 0u : 1u);
        recorder.state->control.setWindowResult = NPERR_NO_ERROR;
        EXPECT_TRUE(nativeSetWindow(plugin));
        EXPECT_TRUE(nativeWindowCheck(plugin));
        EXPECT_EQ(record()->childWindow, child);
        EXPECT_EQ(setWindowCalls().size(), entryMissing ? 0u : 1u);
    }
}

TEST_F(PluginWindow, ChildThatCannotBeMadeFailsWithoutCallingThePlugin)
{
    // A handle that names no window: the child cannot be created in it.
    setPeerWindow(&chain, reinterpret_cast<HWND>(0x7ff0));
    for (int attempt = 0; attempt < 2; attempt++) {
        EXPECT_FALSE(nativeSetWindow(plugin)) << attempt;
        EXPECT_FALSE(nativeWindowCheck(plugin));
        EXPECT_EQ(record()->childWindow, nullptr);
    }
    EXPECT_TRUE(setWindowCalls().empty());
    setPeerWindow(&chain, host);
    EXPECT_TRUE(nativeSetWindow(plugin));
    EXPECT_EQ(setWindowCalls().size(), 1u);
}

TEST_F(PluginWindow, SizesBeyondSixteenBitsCutOnlyTheClipRectangle)
{
    resize(70000, 65537);
    ASSERT_TRUE(nativeSetWindow(plugin));
    std::vector<const RecorderCall *> calls = setWindowCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->window.width, 70000u);
    EXPECT_EQ(calls[0]->window.height, 65537u);
    EXPECT_EQ(calls[0]->window.clipRect.right, 70000 & 0xFFFF);
    EXPECT_EQ(calls[0]->window.clipRect.bottom, 1);
}

TEST_F(PluginWindow, DescriptionThatCannotBeAllocatedFailsAndChangesNothing)
{
    ASSERT_TRUE(nativeSetWindow(plugin));
    resize(10, 10);
    NPWindow *current = record()->npWindow;
    failAllocation(1);
    EXPECT_FALSE(nativeSetWindow(plugin));
    failAllocation(0);
    EXPECT_EQ(record()->npWindow, current);
    EXPECT_TRUE(nativeWindowCheck(plugin));
}

TEST_F(PluginWindow, DisposeFromAnotherThreadLeavesTheChildToItsParent)
{
    ASSERT_TRUE(nativeSetWindow(plugin));
    HWND child = record()->childWindow;
    int32_t before = liveAllocations();
    nativeDisposePlugin(plugin, 0);
    EXPECT_LT(liveAllocations(), before);
    EXPECT_TRUE(IsWindow(child)); // the cross-thread DestroyWindow was refused
    DestroyWindow(host);
    settleServiceThread();
    EXPECT_FALSE(IsWindow(child));
    // TearDown disposes again: give it an object without a record.
    setJavaField(plugin, TLPlugin_nativeRecord, 0);
}

TEST_F(PluginWindow, EveryPluginEntryAndHostServiceRunsOnTheServiceThread)
{
    // Each entry calls the Java-facing services and a few others from inside.
    RecorderHook useHost = [](RecorderState &state, const RecorderCall &call) {
        NPNetscapeFuncs *hostFuncs = state.host;
        hostFuncs->status(call.instance, recorderEntryName(call.entry));
        hostFuncs->geturl(call.instance, "http://host/", nullptr);
        hostFuncs->geturlnotify(call.instance, "http://host/n", "_blank", nullptr);
        hostFuncs->memfree(hostFuncs->memalloc(8));
        (void)hostFuncs->uagent(call.instance);
    };
    recorder.state->control.hooks[REC_SET_WINDOW] = useHost;
    recorder.state->control.hooks[REC_DESTROY] = useHost;
    javaClearCalls();
    ASSERT_TRUE(nativeSetWindow(plugin));
    nativeDisposePlugin(plugin, 0);
    setJavaField(plugin, TLPlugin_nativeRecord, 0);

    JavaHandle *other = newEmbed("application/x-tljv-recorder", {}, {});
    recorder.state->control.hooks[REC_NEW] = useHost;
    ASSERT_TRUE(init(other));
    ASSERT_TRUE(nativeStartPlugin(other));
    nativeDisposePlugin(other, 0);

    for (const RecorderCall &call : recorder.state->calls)
        EXPECT_EQ(call.thread, service->id) << recorderEntryName(call.entry);
    std::vector<JavaCall> calls = javaCalls();
    // Three Java calls from each of NPP_SetWindow, NPP_New and two NPP_Destroy.
    EXPECT_EQ(calls.size(), 12u);
    for (const JavaCall &call : calls)
        EXPECT_EQ(call.thread, service->id) << call.name;
}
