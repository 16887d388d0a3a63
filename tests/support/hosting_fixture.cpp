// Shared pieces of the hosting tests.
#include "hosting_fixture.h"

#include <string.h>

// Builds the Java objects, peer chain and modules a hosting test works on, while a service thread
// runs between SetUp and TearDown. A test makes an object with newEmbed, can give it a window
// through attachPeer, then passes it to init. Both init and hold name a recorder variant by its
// full path in the program's folder.
std::string recorderPath(const char *dll) { return programFolder() + "\\" + dll; }

JavaHandle *newEmbed(const char *mimeType, const std::vector<const char *> &names,
                     const std::vector<const char *> &values)
{
    JavaHandle *plugin = newTLPlugin();
    setJavaField(plugin, TLPlugin_mimeType, wordFromPointer(javaNewString(mimeType)));
    setJavaField(plugin, TLPlugin_argCount, static_cast<int32_t>(names.size()));
    setJavaField(plugin, TLPlugin_argNames, wordFromPointer(javaNewStringArray(names)));
    setJavaField(plugin, TLPlugin_argValues, wordFromPointer(javaNewStringArray(values)));
    return plugin;
}

void setPeerWindow(PeerChain *chain, HWND host) { memcpy(chain->native + 28, &host, sizeof host); }

void attachPeer(JavaHandle *plugin, PeerChain *chain, HWND host)
{
    // Clearing comes before setPeerWindow, as it would otherwise wipe the handle just stored.
    memset(chain->native, 0, sizeof chain->native);
    setPeerWindow(chain, host);
    chain->peer = javaNewObject(2);
    // The peer keeps the address of the caller's own array, so chain must outlive every use of the
    // peer.
    setJavaField(chain->peer, 1, wordFromPointer(chain->native));
    setJavaField(plugin, TLPlugin_componentPeer, wordFromPointer(chain->peer));
}

HWND newHostWindow()
{
    HWND window = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    return window;
}

void Hosting::SetUp()
{
    service = startServiceThread();
    ASSERT_EQ(service->initialized, 1);
    javaClearCalls();
}

void Hosting::TearDown()
{
    // Waits for the thread to end, so the modules and Java objects released below are no longer in
    // use on it.
    stopServiceThread(service);
    for (HMODULE module : held)
        FreeLibrary(module);
    javaReleaseAll();
}

RecorderModule Hosting::hold(const char *dll)
{
    RecorderModule found = {};
    HMODULE module = LoadLibraryA(recorderPath(dll).c_str());
    EXPECT_TRUE(recorderModuleOf(module, &found)) << dll;
    if (!module)
        return found;
    held.push_back(module);
    found.reset();
    return found;
}

bool Hosting::init(JavaHandle *plugin, const char *dll, bool skipInitialize)
{
    return nativeInitPlugin(plugin, javaNewString(recorderPath(dll).c_str()), skipInitialize) != 0;
}
