// The slot convention of all 32 stubs: which slots they read, what they
// store in slot 0, and which slot pointer they return.
#include <gtest/gtest.h>
#include <stdint.h>

#include "fake_operations.h"

// Runs each stub from a table against the recording operations and checks the whole slot
// convention. A stub gets a pointer to its argument slots, passes them on to its operation as
// words, stores any result over slot 0 and returns a pointer into the same array. The test fills
// the slots with known numbers, chooses the operation's result, calls the stub, then compares the
// recorded call, all the slots and the returned pointer with what the table row predicts. A new
// stub needs both a declaration and a row.
typedef int32_t *(*Stub)(int32_t *slots, void *environment);
// Declares a stub with the same signature as the Stub type, so that its address fits the table. C
// linkage keeps the name as written, without C++ decoration.
#define STUB(name) extern "C" int32_t *name(int32_t *slots, void *environment)
STUB(Java_talv_plugin_TLPlugin_nativeInitPlugin_stub);
STUB(Java_talv_plugin_TLPlugin_nativeStartPlugin_stub);
STUB(Java_talv_plugin_TLPlugin_nativeDisposePlugin_stub);
STUB(Java_talv_plugin_TLPlugin_nativeSetWindow_stub);
STUB(Java_talv_plugin_TLPlugin_nativeServiceCheck_stub);
STUB(Java_talv_plugin_TLPlugin_nativeWindowCheck_stub);
STUB(Java_talv_plugin_TLPlugin_nativeRegisterPlugins_stub);
STUB(Java_talv_plugin_TLPlugin_nativeGetCacheDir_stub);
STUB(Java_talv_plugin_TLPlugin_nativeFindPlugin_stub);
STUB(Java_talv_plugin_TLPlugin_nativeGetPluginDir_stub);
STUB(Java_talv_plugin_TLInternal_nativeInitialize_stub);
STUB(Java_talv_plugin_TLInternal_nativeHandleEvents_stub);
STUB(Java_talv_plugin_TLStream_nativeNewStream_stub);
STUB(Java_talv_plugin_TLStream_nativeWrite_stub);
STUB(Java_talv_plugin_TLStream_nativeWriteReady_stub);
STUB(Java_talv_plugin_TLStream_nativeDestroyStream_stub);
STUB(Java_talv_plugin_TLStream_nativeGetStreamType_stub);
STUB(Java_talv_plugin_TLStream_nativeStreamAsFile_stub);
STUB(Java_talv_plugin_TLStream_nativeStreamStatus_stub);
STUB(Java_talv_plugin_TLStream_nativeNotify_stub);
STUB(Java_talv_plugin_TLFile_nativeExists_stub);
STUB(Java_talv_plugin_TLFile_nativeIsDirectory_stub);
STUB(Java_talv_plugin_TLFile_nativeDelete_stub);
STUB(Java_talv_plugin_TLFile_nativeMkdir_stub);
STUB(Java_talv_plugin_TLFile_nativeLastModified_stub);
STUB(Java_talv_plugin_TLFile_nativeGetFileLength_stub);
STUB(Java_talv_plugin_TLFile_nativeListDir_stub);
STUB(Java_talv_plugin_TLFile_nativeClose_stub);
STUB(Java_talv_plugin_TLFile_nativeOpen_stub);
STUB(Java_talv_plugin_TLFile_nativeRead_stub);
STUB(Java_talv_plugin_TLFile_nativeReadLine_stub);
STUB(Java_talv_plugin_TLFile_nativeWrite_stub);

namespace {

// Decides what slot 0 holds afterwards: Boolean gives 0 or 1, Int and String the operation's word
// unchanged, Void the argument that was there before.
enum Result { Boolean, Int, String, Void };

// One expectation per stub. The method name only labels failures; the other fields drive the
// checks.
struct StubCase {
    const char *method;
    Stub stub;
    // Must match the name the fake records, which for the file version of nativeWrite carries a
    // suffix.
    const char *operation;
    Result result;
    // A static method has no object in its slots, so its operation is expected to get a 0 ahead of
    // the slot values.
    bool isStatic;
    int slotsRead; // this included for instance methods
};

// For example, nativeFindPlugin is static and reads one slot, so its operation must receive 0 and
// 1000; nativeWriteReady is an instance method reading three, so its operation must receive 1000,
// 1001 and 1002.
const StubCase stubCases[] = {
    {"TLPlugin.nativeInitPlugin", Java_talv_plugin_TLPlugin_nativeInitPlugin_stub, "nativeInitPlugin", Boolean, false, 3},
    {"TLPlugin.nativeStartPlugin", Java_talv_plugin_TLPlugin_nativeStartPlugin_stub, "nativeStartPlugin", Boolean, false, 1},
    {"TLPlugin.nativeDisposePlugin", Java_talv_plugin_TLPlugin_nativeDisposePlugin_stub, "nativeDisposePlugin", Void, false, 2},
    {"TLPlugin.nativeSetWindow", Java_talv_plugin_TLPlugin_nativeSetWindow_stub, "nativeSetWindow", Boolean, false, 1},
    {"TLPlugin.nativeServiceCheck", Java_talv_plugin_TLPlugin_nativeServiceCheck_stub, "nativeServiceCheck", Boolean, false, 1},
    {"TLPlugin.nativeWindowCheck", Java_talv_plugin_TLPlugin_nativeWindowCheck_stub, "nativeWindowCheck", Boolean, false, 1},
    {"TLPlugin.nativeRegisterPlugins", Java_talv_plugin_TLPlugin_nativeRegisterPlugins_stub, "nativeRegisterPlugins", Void, true, 1},
    {"TLPlugin.nativeGetCacheDir", Java_talv_plugin_TLPlugin_nativeGetCacheDir_stub, "nativeGetCacheDir", String, true, 0},
    {"TLPlugin.nativeFindPlugin", Java_talv_plugin_TLPlugin_nativeFindPlugin_stub, "nativeFindPlugin", String, true, 1},
    {"TLPlugin.nativeGetPluginDir", Java_talv_plugin_TLPlugin_nativeGetPluginDir_stub, "nativeGetPluginDir", String, true, 0},
    {"TLInternal.nativeInitialize", Java_talv_plugin_TLInternal_nativeInitialize_stub, "nativeInitialize", Boolean, false, 1},
    {"TLInternal.nativeHandleEvents", Java_talv_plugin_TLInternal_nativeHandleEvents_stub, "nativeHandleEvents", Boolean, false, 1},
    {"TLStream.nativeNewStream", Java_talv_plugin_TLStream_nativeNewStream_stub, "nativeNewStream", Int, false, 7},
    {"TLStream.nativeWrite", Java_talv_plugin_TLStream_nativeWrite_stub, "nativeWrite", Int, false, 6},
    {"TLStream.nativeWriteReady", Java_talv_plugin_TLStream_nativeWriteReady_stub, "nativeWriteReady", Int, false, 3},
    {"TLStream.nativeDestroyStream", Java_talv_plugin_TLStream_nativeDestroyStream_stub, "nativeDestroyStream", Boolean, false, 4},
    {"TLStream.nativeGetStreamType", Java_talv_plugin_TLStream_nativeGetStreamType_stub, "nativeGetStreamType", Int, false, 3},
    {"TLStream.nativeStreamAsFile", Java_talv_plugin_TLStream_nativeStreamAsFile_stub, "nativeStreamAsFile", Boolean, false, 5},
    {"TLStream.nativeStreamStatus", Java_talv_plugin_TLStream_nativeStreamStatus_stub, "nativeStreamStatus", Boolean, false, 3},
    {"TLStream.nativeNotify", Java_talv_plugin_TLStream_nativeNotify_stub, "nativeNotify", Boolean, false, 5},
    {"TLFile.nativeExists", Java_talv_plugin_TLFile_nativeExists_stub, "nativeExists", Boolean, false, 1},
    {"TLFile.nativeIsDirectory", Java_talv_plugin_TLFile_nativeIsDirectory_stub, "nativeIsDirectory", Boolean, false, 1},
    {"TLFile.nativeDelete", Java_talv_plugin_TLFile_nativeDelete_stub, "nativeDelete", Boolean, false, 1},
    {"TLFile.nativeMkdir", Java_talv_plugin_TLFile_nativeMkdir_stub, "nativeMkdir", Boolean, false, 1},
    {"TLFile.nativeLastModified", Java_talv_plugin_TLFile_nativeLastModified_stub, "nativeLastModified", Int, false, 1},
    {"TLFile.nativeGetFileLength", Java_talv_plugin_TLFile_nativeGetFileLength_stub, "nativeGetFileLength", Int, false, 1},
    {"TLFile.nativeListDir", Java_talv_plugin_TLFile_nativeListDir_stub, "nativeListDir", Void, false, 1},
    {"TLFile.nativeClose", Java_talv_plugin_TLFile_nativeClose_stub, "nativeClose", Boolean, false, 1},
    {"TLFile.nativeOpen", Java_talv_plugin_TLFile_nativeOpen_stub, "nativeOpen", Int, false, 1},
    {"TLFile.nativeRead", Java_talv_plugin_TLFile_nativeRead_stub, "nativeRead", Int, false, 4},
    {"TLFile.nativeReadLine", Java_talv_plugin_TLFile_nativeReadLine_stub, "nativeReadLine", String, false, 1},
    {"TLFile.nativeWrite", Java_talv_plugin_TLFile_nativeWrite_stub, "nativeWrite/file", Void, false, 4},
};

// One more than the seven slots that nativeNewStream reads, so even that stub has a slot behind
// its arguments that must stay untouched.
const int SlotCount = 8;

} // namespace

// Calls every stub once for each of five operation results, 160 calls in all. The expectations do
// not stop the loop, so one run reports every stub that differs.
TEST(Stubs, EveryStubFollowsTheSlotConvention)
{
    // Catches a row forgotten or added by mistake; a missing stub would otherwise simply go
    // untested.
    ASSERT_EQ(sizeof stubCases / sizeof stubCases[0], 32u);
    // 2 and -1 are not booleans: the slot must still read exactly 1.
    for (int32_t value : {0, 1, 2, -1, 0x12345678}) {
        for (const StubCase &c : stubCases) {
            // Each slot gets its own number, 1000 to 1007, so a recorded argument tells which slot
            // it came from and a changed slot is noticed.
            int32_t slots[SlotCount];
            for (int i = 0; i < SlotCount; i++)
                slots[i] = 1000 + i;
            // Clears the previous call, so that a stub which calls no operation leaves an empty
            // name instead of passing on an old record.
            lastOperation = FakeOperationCall();
            nextOperationResult = value;
            // The environment is a recognisable number, not a real pointer. It must not appear
            // among the arguments, and a stub has no use for what it points to.
            int32_t *returned = c.stub(slots, reinterpret_cast<void *>(0xdead));

            // Names the method and the chosen value in every failure below, as the checks
            // themselves are the same for all rows.
            SCOPED_TRACE(std::string(c.method) + " with operation value " + std::to_string(value));
            EXPECT_EQ(lastOperation.name, c.operation);
            std::vector<int32_t> expectedArgs;
            if (c.isStatic)
                expectedArgs.push_back(0);
            for (int i = 0; i < c.slotsRead; i++)
                expectedArgs.push_back(1000 + i);
            // Compares the length too, so a stub that passes a slot too many or too few fails
            // here.
            EXPECT_EQ(lastOperation.args, expectedArgs);

            // Starts as the original content of slot 0, which is what a Void stub must leave in
            // place.
            int32_t expectedSlot0 = 1000;
            if (c.result == Boolean)
                expectedSlot0 = value != 0;
            else if (c.result != Void)
                expectedSlot0 = value;
            // With an operation value of 2, a Boolean stub must leave 1 here and an Int stub 2;
            // with 0x12345678, a String stub must leave all 32 bits.
            EXPECT_EQ(slots[0], expectedSlot0);
            // Slot 0 is the only one a stub may write, even when it has read several arguments.
            for (int i = 1; i < SlotCount; i++)
                EXPECT_EQ(slots[i], 1000 + i) << "slot " << i;
            // The pointer returned stands just behind the result: one slot on when a word was
            // stored, at the start when there is none. The number of arguments makes no
            // difference.
            EXPECT_EQ(returned, c.result == Void ? slots : slots + 1);
        }
    }
}
