// The 32 native-method stubs the interpreter calls. Each reads its argument
// slots (this first for instance methods), calls one operation, stores the
// result into slot 0 and returns the slot just past the result, or the slot
// pointer itself for a void method.
#include "binding/java_runtime.h"
#include "discovery/directories.h"
#include "discovery/plugin_registry.h"
#include "files/directory_listing.h"
#include "files/file_queries.h"
#include "files/file_stream.h"
#include "hosting/instance_lifecycle.h"
#include "hosting/plugin_window.h"
#include "service/service_window.h"
#include "streams/streams.h"

typedef int32_t Slot;

static JavaHandle *handleAt(Slot *slots, int slot) { return handleFromWord(slots[slot]); }

static Slot *booleanResult(Slot *slots, int32_t value)
{
    slots[0] = value != 0;
    return slots + 1;
}

static Slot *intResult(Slot *slots, int32_t value)
{
    slots[0] = value;
    return slots + 1;
}

static Slot *stringResult(Slot *slots, JavaHandle *value)
{
    slots[0] = wordFromPointer(value);
    return slots + 1;
}

#define STUB(name) extern "C" Slot *name(Slot *slots, void *environment)

// TLPlugin

STUB(Java_talv_plugin_TLPlugin_nativeInitPlugin_stub)
{
    (void)environment;
    return booleanResult(slots, nativeInitPlugin(handleAt(slots, 0), handleAt(slots, 1), slots[2]));
}

STUB(Java_talv_plugin_TLPlugin_nativeStartPlugin_stub)
{
    (void)environment;
    return booleanResult(slots, nativeStartPlugin(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLPlugin_nativeDisposePlugin_stub)
{
    (void)environment;
    nativeDisposePlugin(handleAt(slots, 0), slots[1]);
    return slots;
}

STUB(Java_talv_plugin_TLPlugin_nativeSetWindow_stub)
{
    (void)environment;
    return booleanResult(slots, nativeSetWindow(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLPlugin_nativeServiceCheck_stub)
{
    (void)environment;
    return booleanResult(slots, nativeServiceCheck(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLPlugin_nativeWindowCheck_stub)
{
    (void)environment;
    return booleanResult(slots, nativeWindowCheck(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLPlugin_nativeRegisterPlugins_stub)
{
    (void)environment;
    nativeRegisterPlugins(nullptr, handleAt(slots, 0));
    return slots;
}

STUB(Java_talv_plugin_TLPlugin_nativeGetCacheDir_stub)
{
    (void)environment;
    return stringResult(slots, nativeGetCacheDir(nullptr));
}

STUB(Java_talv_plugin_TLPlugin_nativeFindPlugin_stub)
{
    (void)environment;
    return stringResult(slots, nativeFindPlugin(nullptr, handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLPlugin_nativeGetPluginDir_stub)
{
    (void)environment;
    return stringResult(slots, nativeGetPluginDir(nullptr));
}

// TLInternal

STUB(Java_talv_plugin_TLInternal_nativeInitialize_stub)
{
    (void)environment;
    return booleanResult(slots, nativeInitialize(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLInternal_nativeHandleEvents_stub)
{
    (void)environment;
    return booleanResult(slots, nativeHandleEvents(handleAt(slots, 0)));
}

// TLStream

STUB(Java_talv_plugin_TLStream_nativeNewStream_stub)
{
    (void)environment;
    return intResult(slots, nativeNewStream(handleAt(slots, 0), handleAt(slots, 1), handleAt(slots, 2),
                                            handleAt(slots, 3), slots[4], slots[5], slots[6]));
}

STUB(Java_talv_plugin_TLStream_nativeWrite_stub)
{
    (void)environment;
    return intResult(slots, nativeWrite(handleAt(slots, 0), handleAt(slots, 1), slots[2], handleAt(slots, 3),
                                        slots[4], slots[5]));
}

STUB(Java_talv_plugin_TLStream_nativeWriteReady_stub)
{
    (void)environment;
    return intResult(slots, nativeWriteReady(handleAt(slots, 0), handleAt(slots, 1), slots[2]));
}

STUB(Java_talv_plugin_TLStream_nativeDestroyStream_stub)
{
    (void)environment;
    return booleanResult(slots, nativeDestroyStream(handleAt(slots, 0), handleAt(slots, 1), slots[2], slots[3]));
}

STUB(Java_talv_plugin_TLStream_nativeGetStreamType_stub)
{
    (void)environment;
    return intResult(slots, nativeGetStreamType(handleAt(slots, 0), handleAt(slots, 1), slots[2]));
}

STUB(Java_talv_plugin_TLStream_nativeStreamAsFile_stub)
{
    (void)environment;
    return booleanResult(slots, nativeStreamAsFile(handleAt(slots, 0), handleAt(slots, 1), slots[2],
                                                   handleAt(slots, 3), slots[4]));
}

STUB(Java_talv_plugin_TLStream_nativeStreamStatus_stub)
{
    (void)environment;
    return booleanResult(slots, nativeStreamStatus(handleAt(slots, 0), handleAt(slots, 1), slots[2]));
}

STUB(Java_talv_plugin_TLStream_nativeNotify_stub)
{
    (void)environment;
    return booleanResult(slots, nativeNotify(handleAt(slots, 0), handleAt(slots, 1), slots[2], handleAt(slots, 3),
                                             slots[4]));
}

// TLFile

STUB(Java_talv_plugin_TLFile_nativeExists_stub)
{
    (void)environment;
    return booleanResult(slots, nativeExists(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeIsDirectory_stub)
{
    (void)environment;
    return booleanResult(slots, nativeIsDirectory(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeDelete_stub)
{
    (void)environment;
    return booleanResult(slots, nativeDelete(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeMkdir_stub)
{
    (void)environment;
    return booleanResult(slots, nativeMkdir(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeLastModified_stub)
{
    (void)environment;
    return intResult(slots, nativeLastModified(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeGetFileLength_stub)
{
    (void)environment;
    return intResult(slots, nativeGetFileLength(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeListDir_stub)
{
    (void)environment;
    nativeListDir(handleAt(slots, 0));
    return slots;
}

STUB(Java_talv_plugin_TLFile_nativeClose_stub)
{
    (void)environment;
    return booleanResult(slots, nativeClose(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeOpen_stub)
{
    (void)environment;
    return intResult(slots, nativeOpen(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeRead_stub)
{
    (void)environment;
    return intResult(slots, nativeRead(handleAt(slots, 0), handleAt(slots, 1), slots[2], slots[3]));
}

STUB(Java_talv_plugin_TLFile_nativeReadLine_stub)
{
    (void)environment;
    return stringResult(slots, nativeReadLine(handleAt(slots, 0)));
}

STUB(Java_talv_plugin_TLFile_nativeWrite_stub)
{
    (void)environment;
    nativeWrite(handleAt(slots, 0), handleAt(slots, 1), slots[2], slots[3]);
    return slots;
}
