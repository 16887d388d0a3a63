// The life of an instance against the recorder plug-in: init, start and
// dispose, the variants' failures, module loads and the host table's life.
#include "hosting_fixture.h"

#include "hosting/netscape_funcs.h"

namespace {

// How a second init of a disposed object can fail before it attaches a new
// record; nth is the allocation that fails (the path's copy is the first, the
// record the second).
struct FailedReinit {
    const char *name;
    bool nullPath;
    int32_t failNth;
    bool loopEnded;
};

class Lifecycle : public Hosting {
protected:
    void checkFailedReinit(RecorderModule recorder, const FailedReinit &c);
};

JavaHandle *plainEmbed() { return newEmbed("application/x-tljv-recorder", {"src", "width"}, {"a.rec", "10"}); }

std::vector<RecorderEntry> entriesOf(const RecorderState *state)
{
    std::vector<RecorderEntry> entries;
    for (const RecorderCall &call : state->calls)
        entries.push_back(call.entry);
    return entries;
}

} // namespace

TEST_F(Lifecycle, InitAttachesARecordAndHandsTheTablesToTheModule)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = plainEmbed();
    ASSERT_TRUE(init(plugin));
    PluginRecord *record = pluginRecordOf(plugin);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->instance->pdata, nullptr);
    EXPECT_EQ(record->instance->ndata, plugin);
    EXPECT_EQ(record->module, GetModuleHandleA("nprecord.dll"));
    EXPECT_EQ(record->browserFuncs, sharedNetscapeFuncs());
    EXPECT_NE(record->pluginFuncs->newp, nullptr);
    EXPECT_EQ(record->npWindow, nullptr);
    EXPECT_EQ(record->windowSet, 0);

    ASSERT_EQ(entriesOf(recorder.state), (std::vector<RecorderEntry>{REC_GET_ENTRY_POINTS, REC_INITIALIZE}));
    const RecorderCall &entryPoints = recorder.state->calls[0];
    EXPECT_EQ(entryPoints.pluginFuncs, record->pluginFuncs);
    EXPECT_EQ(entryPoints.tableSize, 52);
    EXPECT_EQ(entryPoints.tableVersion, 9);
    const RecorderCall &initialize = recorder.state->calls[1];
    EXPECT_EQ(initialize.host, record->browserFuncs);
    EXPECT_EQ(initialize.tableSize, 68);
    EXPECT_EQ(initialize.tableVersion, 9);
    nativeDisposePlugin(plugin, 0);
}

TEST_F(Lifecycle, InitOutcomesOfTheVariants)
{
    struct Case {
        const char *dll;
        bool skipInitialize;
        bool result;
        std::vector<RecorderEntry> entries;
        bool tableFilled;
    } cases[] = {
        {"nprecord.dll", true, true, {REC_GET_ENTRY_POINTS}, true},
        {"nprecord_noinit.dll", true, true, {REC_GET_ENTRY_POINTS}, true},
        {"nprecord_noinit.dll", false, false, {REC_GET_ENTRY_POINTS}, true},
        {"nprecord_badentry.dll", false, false, {REC_GET_ENTRY_POINTS}, false},
        {"nprecord_badinit.dll", false, false, {REC_GET_ENTRY_POINTS, REC_INITIALIZE}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dll) + (c.skipInitialize ? " skipping NP_Initialize" : ""));
        RecorderModule recorder = hold(c.dll);
        JavaHandle *plugin = plainEmbed();
        int32_t before = liveAllocations();
        EXPECT_EQ(init(plugin, c.dll, c.skipInitialize), c.result);
        // Success or failure, the record stays attached with its module load.
        PluginRecord *record = pluginRecordOf(plugin);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->module, GetModuleHandleA(c.dll));
        EXPECT_EQ(record->pluginFuncs->newp != nullptr, c.tableFilled);
        EXPECT_EQ(entriesOf(recorder.state), c.entries);
        nativeDisposePlugin(plugin, 0);
        EXPECT_EQ(liveAllocations(), before);
    }
}

TEST_F(Lifecycle, UnloadablePathLeavesTheRecordForDisposeToRelease)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = plainEmbed();
    int32_t before = liveAllocations();
    EXPECT_FALSE(init(plugin, "no_such_plugin.dll"));
    PluginRecord *record = pluginRecordOf(plugin);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->module, nullptr);
    EXPECT_NE(record->pluginFuncs, nullptr);
    nativeDisposePlugin(plugin, 1);
    EXPECT_EQ(liveAllocations(), before);
    EXPECT_TRUE(recorder.state->calls.empty());
}

TEST_F(Lifecycle, NullModulePathFailsWithoutARecord)
{
    JavaHandle *plugin = plainEmbed();
    int32_t before = liveAllocations();
    EXPECT_EQ(nativeInitPlugin(plugin, nullptr, 0), 0);
    EXPECT_EQ(javaField(plugin, TLPlugin_nativeRecord), 0);
    EXPECT_EQ(liveAllocations(), before);
}

// Runs one such init and the dispose after it, which must find no record:
// it calls no plug-in entry, frees nothing and reads no freed block.
void Lifecycle::checkFailedReinit(RecorderModule recorder, const FailedReinit &c)
{
    JavaHandle *plugin = plainEmbed();
    ASSERT_TRUE(init(plugin));
    ASSERT_TRUE(nativeStartPlugin(plugin));
    nativeDisposePlugin(plugin, 0);
    recorder.reset();
    if (c.loopEnded)
        stopServiceThread(service);
    JavaHandle *path = c.nullPath ? nullptr : javaNewString(recorderPath("nprecord.dll").c_str());
    failAllocation(c.failNth);
    EXPECT_EQ(nativeInitPlugin(plugin, path, 0), 0);
    failAllocation(0);
    if (c.loopEnded)
        service = startServiceThread();
    ASSERT_EQ(javaField(plugin, TLPlugin_nativeRecord), 0);
    int32_t before = liveAllocations();
    nativeDisposePlugin(plugin, 0);
    EXPECT_EQ(liveAllocations(), before);
    EXPECT_TRUE(recorder.state->calls.empty()) << recorder.state->calls.size() << " calls";
}

TEST_F(Lifecycle, FailedReinitAfterDisposeLeavesNoRecordForTheNextDispose)
{
    const FailedReinit cases[] = {
        {"null path", true, 0, false},
        {"path that cannot be copied", false, 1, false},
        {"record that cannot be allocated", false, 2, false},
        {"loop ended", false, 0, true},
    };
    RecorderModule recorder = hold();
    // A dispose that used the released record would read these bytes.
    poisonFreedBlocks(true);
    for (const FailedReinit &c : cases) {
        SCOPED_TRACE(c.name);
        checkFailedReinit(recorder, c);
    }
    poisonFreedBlocks(false);
}

TEST_F(Lifecycle, StartPassesTheEmbedToNppNew)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = plainEmbed();
    ASSERT_TRUE(init(plugin));
    EXPECT_TRUE(nativeStartPlugin(plugin));
    std::vector<const RecorderCall *> calls = recorderCallsOf(recorder.state, REC_NEW);
    ASSERT_EQ(calls.size(), 1u);
    const RecorderCall &call = *calls[0];
    EXPECT_EQ(call.instance, pluginRecordOf(plugin)->instance);
    EXPECT_EQ(call.mimeType, "application/x-tljv-recorder");
    EXPECT_EQ(call.mode, NP_EMBED);
    EXPECT_EQ(call.argc, 2);
    EXPECT_EQ(call.argNames, (std::vector<RecordedText>{"src", "width"}));
    EXPECT_EQ(call.argValues, (std::vector<RecordedText>{"a.rec", "10"}));
    EXPECT_EQ(call.saved, nullptr);
    EXPECT_EQ(call.thread, service->id);
    nativeDisposePlugin(plugin, 0);
}

TEST_F(Lifecycle, RefusedStartCanBeRetried)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = plainEmbed();
    ASSERT_TRUE(init(plugin));
    recorder.state->control.newResult = NPERR_GENERIC_ERROR;
    EXPECT_FALSE(nativeStartPlugin(plugin));
    recorder.state->control.newResult = NPERR_NO_ERROR;
    EXPECT_TRUE(nativeStartPlugin(plugin));
    EXPECT_EQ(recorderCallsOf(recorder.state, REC_NEW).size(), 2u);
    nativeDisposePlugin(plugin, 0);
}

TEST_F(Lifecycle, ZeroArgumentsReachNppNewAsTwoEmptyArrays)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = newEmbed("application/x-tljv-recorder", {}, {});
    ASSERT_TRUE(init(plugin));
    EXPECT_TRUE(nativeStartPlugin(plugin));
    std::vector<const RecorderCall *> calls = recorderCallsOf(recorder.state, REC_NEW);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->argc, 0);
    EXPECT_FALSE(calls[0]->argNamesNull);
    EXPECT_FALSE(calls[0]->argValuesNull);
    nativeDisposePlugin(plugin, 0);
}

TEST_F(Lifecycle, ArgumentsThatDoNotFitAreRefusedWithoutNppNew)
{
    struct Case {
        const char *name;
        int32_t argCount;
        bool namesNull;
        bool valuesNull;
        bool result;
        int16_t argc;
    } cases[] = {
        {"names null", 2, true, false, false, 0},
        {"values null", 2, false, true, false, 0},
        {"count beyond both arrays", 3, false, false, false, 0},
        {"negative count", -1, false, false, false, 0},
        {"count below the arrays", 1, false, false, true, 1},
    };
    RecorderModule recorder = hold();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.reset();
        JavaHandle *plugin = plainEmbed();
        setJavaField(plugin, TLPlugin_argCount, c.argCount);
        if (c.namesNull)
            setJavaField(plugin, TLPlugin_argNames, 0);
        if (c.valuesNull)
            setJavaField(plugin, TLPlugin_argValues, 0);
        ASSERT_TRUE(init(plugin));
        int32_t before = liveAllocations();
        EXPECT_EQ(nativeStartPlugin(plugin) != 0, c.result);
        EXPECT_EQ(liveAllocations(), before);
        std::vector<const RecorderCall *> calls = recorderCallsOf(recorder.state, REC_NEW);
        ASSERT_EQ(calls.size(), c.result ? 1u : 0u);
        if (c.result) {
            EXPECT_EQ(calls[0]->argc, c.argc);
        }
        nativeDisposePlugin(plugin, 0);
    }
}

TEST_F(Lifecycle, ShorterValueArrayIsRefused)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = newEmbed("application/x-tljv-recorder", {"a", "b"}, {"1"});
    setJavaField(plugin, TLPlugin_argCount, 2);
    ASSERT_TRUE(init(plugin));
    int32_t before = liveAllocations();
    EXPECT_FALSE(nativeStartPlugin(plugin));
    EXPECT_EQ(liveAllocations(), before);
    EXPECT_TRUE(recorderCallsOf(recorder.state, REC_NEW).empty());
    nativeDisposePlugin(plugin, 0);
}

TEST_F(Lifecycle, StartWithoutNewEntryFails)
{
    RecorderModule recorder = hold();
    recorder.state->control.missingEntries = 1u << REC_NEW;
    JavaHandle *plugin = plainEmbed();
    ASSERT_TRUE(init(plugin));
    EXPECT_FALSE(nativeStartPlugin(plugin));
    nativeDisposePlugin(plugin, 0);
}

TEST_F(Lifecycle, StartBeforeInitCallsNothing)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = plainEmbed();
    EXPECT_FALSE(nativeStartPlugin(plugin));
    EXPECT_TRUE(recorder.state->calls.empty());
    EXPECT_TRUE(javaCalls().empty());
}

TEST_F(Lifecycle, StartWithoutServiceWindowFails)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = plainEmbed();
    ASSERT_TRUE(init(plugin));
    stopServiceThread(service); // its window goes with its loop
    EXPECT_FALSE(nativeStartPlugin(plugin));
    EXPECT_TRUE(recorderCallsOf(recorder.state, REC_NEW).empty());
    service = startServiceThread();
    nativeDisposePlugin(plugin, 0);
}

TEST_F(Lifecycle, DisposeDestroysTheInstanceAndFreesItsSavedData)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = plainEmbed();
    int32_t before = liveAllocations();
    ASSERT_TRUE(init(plugin));
    ASSERT_TRUE(nativeStartPlugin(plugin));
    NPP instance = pluginRecordOf(plugin)->instance;
    recorder.state->control.savedData = std::string("saved state");
    nativeDisposePlugin(plugin, 0);
    EXPECT_EQ(liveAllocations(), before);
    std::vector<const RecorderCall *> calls = recorderCallsOf(recorder.state, REC_DESTROY);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->instance, instance);
    EXPECT_NE(calls[0]->saveSlot, nullptr);
    EXPECT_EQ(calls[0]->saveSlotOnEntry, nullptr);
    EXPECT_EQ(calls[0]->thread, service->id);
    // nativeRecord keeps the released record's address.
    EXPECT_NE(javaField(plugin, TLPlugin_nativeRecord), 0);
}

TEST_F(Lifecycle, DisposeCallsNppDestroyAlsoAfterAFailedStartAndSkipsAMissingEntry)
{
    for (bool destroyMissing : {false, true}) {
        RecorderModule recorder = hold();
        recorder.state->control.newResult = NPERR_GENERIC_ERROR;
        if (destroyMissing)
            recorder.state->control.missingEntries = 1u << REC_DESTROY;
        JavaHandle *plugin = plainEmbed();
        int32_t before = liveAllocations();
        ASSERT_TRUE(init(plugin));
        EXPECT_FALSE(nativeStartPlugin(plugin));
        nativeDisposePlugin(plugin, 0);
        EXPECT_EQ(recorderCallsOf(recorder.state, REC_DESTROY).size(), destroyMissing ? 0u : 1u);
        EXPECT_EQ(liveAllocations(), before);
    }
}

TEST_F(Lifecycle, DisposeWithShutdownKeepsTheLoadAndWithoutReleasesOne)
{
    // The test's own load keeps the module countable: once it is released,
    // the module is gone exactly when no record holds a load.
    HMODULE module = LoadLibraryA(recorderPath("nprecord.dll").c_str());
    ASSERT_NE(module, nullptr);
    RecorderModule recorder;
    ASSERT_TRUE(recorderModuleOf(module, &recorder));
    recorder.reset();

    JavaHandle *first = plainEmbed();
    ASSERT_TRUE(init(first));
    nativeDisposePlugin(first, 1);
    std::vector<const RecorderCall *> shutdowns = recorderCallsOf(recorder.state, REC_SHUTDOWN);
    ASSERT_EQ(shutdowns.size(), 1u);
    EXPECT_EQ(shutdowns[0]->thread, GetCurrentThreadId()); // teardown runs on the caller

    JavaHandle *second = plainEmbed();
    ASSERT_TRUE(init(second));
    EXPECT_EQ(pluginRecordOf(second)->module, module);
    recorder.reset();
    nativeDisposePlugin(second, 0);
    EXPECT_TRUE(recorderCallsOf(recorder.state, REC_SHUTDOWN).empty());
    // Left: the test's load and the one the shutdown kept.
    FreeLibrary(module);
    EXPECT_EQ(GetModuleHandleA("nprecord.dll"), module);
    FreeLibrary(module);
    EXPECT_EQ(GetModuleHandleA("nprecord.dll"), nullptr);
}

TEST_F(Lifecycle, DisposeWithShutdownOfAModuleWithoutNpShutdownKeepsItLoaded)
{
    JavaHandle *plugin = plainEmbed();
    ASSERT_TRUE(init(plugin, "nprecord_noshutdown.dll"));
    HMODULE module = pluginRecordOf(plugin)->module;
    nativeDisposePlugin(plugin, 1);
    EXPECT_EQ(GetModuleHandleA("nprecord_noshutdown.dll"), module);
    FreeLibrary(module);
    EXPECT_EQ(GetModuleHandleA("nprecord_noshutdown.dll"), nullptr);
}

TEST_F(Lifecycle, DisposeWithoutRecordDoesNothing)
{
    RecorderModule recorder = hold();
    JavaHandle *plugin = plainEmbed();
    int32_t before = liveAllocations();
    nativeDisposePlugin(plugin, 1);
    nativeDisposePlugin(plugin, 0);
    EXPECT_EQ(liveAllocations(), before);
    EXPECT_TRUE(recorder.state->calls.empty());
}

TEST_F(Lifecycle, SurvivorReachesJavaThroughTheTableAfterTheLaterInstanceIsDisposed)
{
    RecorderModule recorder = hold();
    JavaHandle *survivor = plainEmbed();
    JavaHandle *later = plainEmbed();
    ASSERT_TRUE(init(survivor));
    ASSERT_TRUE(init(later)); // the module now keeps the table of this init
    nativeDisposePlugin(later, 0);
    recorder.state->control.hooks[REC_NEW] = [](RecorderState &state, const RecorderCall &call) {
        state.host->status(call.instance, "still here");
    };
    ASSERT_TRUE(nativeStartPlugin(survivor));
    std::vector<JavaCall> calls = javaCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].object, survivor);
    EXPECT_EQ(calls[0].name, "showStatus");
    EXPECT_EQ(javaStringText(handleFromWord(calls[0].args[0])), "still here");
    nativeDisposePlugin(survivor, 0);
}
