// Shared pieces of the robustness tests.
#include "robustness_fixture.h"

#include <set>

#include "streams/streams.h"

void removeFoldersOfEarlierRuns(const char *prefix)
{
    static std::set<std::string> done;
    if (!done.insert(prefix).second)
        return;
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
        return;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((std::string(temp) + prefix + "-*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        removeTree(std::string(temp) + entry.cFileName);
    while (FindNextFileA(search, &entry));
    FindClose(search);
}

JavaHandle *RunningInstance::startRecorder()
{
    JavaHandle *object = newEmbed("application/x-tljv-recorder", {}, {});
    if (!init(object) || !nativeStartPlugin(object))
        return nullptr;
    return object;
}

void RunningInstance::SetUp()
{
    Hosting::SetUp();
    recorder = hold();
    ASSERT_NE(recorder.state, nullptr);
    plugin = startRecorder();
    ASSERT_NE(plugin, nullptr);
    host = newHostWindow();
    attachPeer(plugin, &chain, host);
    setJavaField(plugin, TLPlugin_width, 300);
    setJavaField(plugin, TLPlugin_height, 200);
    streamObject = newTLStream();
    recorder.reset();
}

void RunningInstance::TearDown()
{
    poisonFreedBlocks(false);
    // The hooks may name the test's locals, which are gone by now.
    if (recorder.reset)
        recorder.reset();
    if (plugin)
        nativeDisposePlugin(plugin, 0);
    if (host)
        DestroyWindow(host);
    Hosting::TearDown();
}

int32_t RunningInstance::openStream(const char *url)
{
    return nativeNewStream(streamObject, plugin, javaNewString(url), javaNewString("application/x-data"), 0, 100,
                           0);
}
