// Plug-ins built against later headers, whose tables are longer than 0.9's:
// one that fills entries past the plug-in table's 52 bytes and reads entries
// past the host table's 68 without looking at either size word harms no heap,
// reads zeros, and its instance works.
#include "hosting_fixture.h"

#include <malloc.h>

#include "streams/streams.h"

namespace {

class LaterTables : public Hosting {};

// Every heap of the process passes the platform's check, and the C runtime's
// heap its own; the failures name the heaps that did not.
::testing::AssertionResult everyHeapValid()
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    if (count == 0 || count > 64)
        return ::testing::AssertionFailure() << "GetProcessHeaps answered " << count;
    for (DWORD i = 0; i < count; i++) {
        if (!HeapValidate(heaps[i], 0, nullptr))
            return ::testing::AssertionFailure() << "heap " << heaps[i]
                                                 << (heaps[i] == GetProcessHeap() ? " (the process heap)" : "")
                                                 << " does not validate";
    }
    int crt = _heapchk();
    if (crt != _HEAPOK)
        return ::testing::AssertionFailure() << "_heapchk answered " << crt;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(LaterTables, LongerTablesWrittenAndReadLeaveEveryHeapWholeAndTheInstanceWorking)
{
    RecorderModule recorder = hold();
    recorder.state->control.writeLaterEntries = true;
    recorder.state->control.readLaterHostEntries = true;
    ASSERT_TRUE(everyHeapValid()) << "before the init";
    JavaHandle *plugin = newEmbed("application/x-tljv-recorder", {}, {});
    ASSERT_TRUE(init(plugin));
    EXPECT_TRUE(everyHeapValid()) << "after the init";
    std::vector<const RecorderCall *> entryPoints = recorderCallsOf(recorder.state, REC_GET_ENTRY_POINTS);
    std::vector<const RecorderCall *> initialize = recorderCallsOf(recorder.state, REC_INITIALIZE);
    ASSERT_EQ(entryPoints.size(), 1u);
    ASSERT_EQ(initialize.size(), 1u);
    // The size words still give 0.9's tables: a plug-in that demands a longer
    // host table goes on refusing this one.
    EXPECT_EQ(entryPoints[0]->tableSize, sizeof(NPPluginFuncs));
    EXPECT_EQ(initialize[0]->tableSize, sizeof(NPNetscapeFuncs));
    EXPECT_EQ(initialize[0]->hostBeyond, std::string(LaterTableEnd - sizeof(NPNetscapeFuncs), '\0'));

    ASSERT_TRUE(nativeStartPlugin(plugin));
    JavaHandle *streamObject = newTLStream();
    int32_t stream = nativeNewStream(streamObject, plugin, javaNewString("http://example.test/later.bin"),
                                     javaNewString("application/x-data"), 0, 4, 0);
    ASSERT_NE(stream, 0);
    EXPECT_GT(nativeWriteReady(streamObject, plugin, stream), 0);
    EXPECT_EQ(nativeWrite(streamObject, plugin, stream, javaNewByteArray(4, "data"), 0, 4), 4);
    EXPECT_EQ(nativeDestroyStream(streamObject, plugin, stream, 1), 1);
    nativeDisposePlugin(plugin, 0);
    EXPECT_TRUE(everyHeapValid()) << "after the dispose";
    std::vector<RecorderEntry> entries;
    for (const RecorderCall &call : recorder.state->calls)
        entries.push_back(call.entry);
    EXPECT_EQ(entries, (std::vector<RecorderEntry>{REC_GET_ENTRY_POINTS, REC_INITIALIZE, REC_NEW, REC_NEW_STREAM,
                                                   REC_WRITE_READY, REC_WRITE, REC_DESTROY_STREAM, REC_DESTROY}));
}
