// Recording stand-ins for the 32 operations behind the stubs.
#include "fake_operations.h"

#include "discovery/directories.h"
#include "discovery/plugin_registry.h"
#include "files/directory_listing.h"
#include "files/file_queries.h"
#include "files/file_stream.h"
#include "hosting/instance_lifecycle.h"
#include "hosting/plugin_window.h"
#include "service/service_window.h"
#include "streams/streams.h"

// Defines functions under the names and signatures of the library's operations, so that the stubs
// linked with them call these instead. Each one overwrites the shared record with its name and its
// arguments as 32-bit words, in parameter order; those with a result then return the value the
// test chose. Only the latest call is kept, so a test sets the result, calls one stub and reads
// the record before it calls the next. Nothing guards the two globals, so the calls must come from
// one thread at a time.
FakeOperationCall lastOperation;
// Stays in force until the test sets it again. Operations that return a handle give the same 32
// bits as a pointer, and void operations ignore it.
int32_t nextOperationResult;

// The two overloads let every argument list below be written alike: a handle becomes its 32-bit
// word, an integer passes through unchanged.
static int32_t word(JavaHandle *handle) { return wordFromPointer(handle); }
static int32_t word(int32_t value) { return value; }

// With slots holding 1000, 1001 and 1002 the record reads exactly those three words, the object
// first. Two arguments exchanged by a stub would therefore show.
int32_t nativeInitPlugin(JavaHandle *a0, JavaHandle *a1, int32_t a2)
{
    lastOperation = {"nativeInitPlugin", {word(a0), word(a1), word(a2)}};
    return nextOperationResult;
}

int32_t nativeStartPlugin(JavaHandle *a0)
{
    lastOperation = {"nativeStartPlugin", {word(a0)}};
    return nextOperationResult;
}

// Has no result to give, so the stub has nothing to store and the chosen value must not turn up in
// its slots.
void nativeDisposePlugin(JavaHandle *a0, int32_t a1)
{
    lastOperation = {"nativeDisposePlugin", {word(a0), word(a1)}};
}

int32_t nativeSetWindow(JavaHandle *a0)
{
    lastOperation = {"nativeSetWindow", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeServiceCheck(JavaHandle *a0)
{
    lastOperation = {"nativeServiceCheck", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeWindowCheck(JavaHandle *a0)
{
    lastOperation = {"nativeWindowCheck", {word(a0)}};
    return nextOperationResult;
}

// Called for a static Java method: the first word recorded is the 0 that stands in place of an
// object, and the second is the real argument.
void nativeRegisterPlugins(JavaHandle *a0, JavaHandle *a1)
{
    lastOperation = {"nativeRegisterPlugins", {word(a0), word(a1)}};
}

// The chosen number is turned into a handle without being a real object, so it may only be carried
// and compared, never followed.
JavaHandle *nativeGetCacheDir(JavaHandle *a0)
{
    lastOperation = {"nativeGetCacheDir", {word(a0)}};
    return handleFromWord(nextOperationResult);
}

JavaHandle *nativeFindPlugin(JavaHandle *a0, JavaHandle *a1)
{
    lastOperation = {"nativeFindPlugin", {word(a0), word(a1)}};
    return handleFromWord(nextOperationResult);
}

JavaHandle *nativeGetPluginDir(JavaHandle *a0)
{
    lastOperation = {"nativeGetPluginDir", {word(a0)}};
    return handleFromWord(nextOperationResult);
}

int32_t nativeInitialize(JavaHandle *a0)
{
    lastOperation = {"nativeInitialize", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeHandleEvents(JavaHandle *a0)
{
    lastOperation = {"nativeHandleEvents", {word(a0)}};
    return nextOperationResult;
}

// The longest list of all, with seven words: the object, three further handles and three integers.
int32_t nativeNewStream(JavaHandle *a0, JavaHandle *a1, JavaHandle *a2, JavaHandle *a3, int32_t a4, int32_t a5, int32_t a6)
{
    lastOperation = {"nativeNewStream", {word(a0), word(a1), word(a2), word(a3), word(a4), word(a5), word(a6)}};
    return nextOperationResult;
}

// Shares its C++ name with the file operation at the end and is told apart by its parameters: six
// here, four there. This one is recorded under the plain name.
int32_t nativeWrite(JavaHandle *a0, JavaHandle *a1, int32_t a2, JavaHandle *a3, int32_t a4, int32_t a5)
{
    lastOperation = {"nativeWrite", {word(a0), word(a1), word(a2), word(a3), word(a4), word(a5)}};
    return nextOperationResult;
}

int32_t nativeWriteReady(JavaHandle *a0, JavaHandle *a1, int32_t a2)
{
    lastOperation = {"nativeWriteReady", {word(a0), word(a1), word(a2)}};
    return nextOperationResult;
}

// Returns the chosen value whole, although the Java method is a boolean. Making 2 or -1 into 1 is
// left to the stub, which is what the test looks for.
int32_t nativeDestroyStream(JavaHandle *a0, JavaHandle *a1, int32_t a2, int32_t a3)
{
    lastOperation = {"nativeDestroyStream", {word(a0), word(a1), word(a2), word(a3)}};
    return nextOperationResult;
}

int32_t nativeGetStreamType(JavaHandle *a0, JavaHandle *a1, int32_t a2)
{
    lastOperation = {"nativeGetStreamType", {word(a0), word(a1), word(a2)}};
    return nextOperationResult;
}

int32_t nativeStreamAsFile(JavaHandle *a0, JavaHandle *a1, int32_t a2, JavaHandle *a3, int32_t a4)
{
    lastOperation = {"nativeStreamAsFile", {word(a0), word(a1), word(a2), word(a3), word(a4)}};
    return nextOperationResult;
}

int32_t nativeStreamStatus(JavaHandle *a0, JavaHandle *a1, int32_t a2)
{
    lastOperation = {"nativeStreamStatus", {word(a0), word(a1), word(a2)}};
    return nextOperationResult;
}

int32_t nativeNotify(JavaHandle *a0, JavaHandle *a1, int32_t a2, JavaHandle *a3, int32_t a4)
{
    lastOperation = {"nativeNotify", {word(a0), word(a1), word(a2), word(a3), word(a4)}};
    return nextOperationResult;
}

int32_t nativeExists(JavaHandle *a0)
{
    lastOperation = {"nativeExists", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeIsDirectory(JavaHandle *a0)
{
    lastOperation = {"nativeIsDirectory", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeDelete(JavaHandle *a0)
{
    lastOperation = {"nativeDelete", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeMkdir(JavaHandle *a0)
{
    lastOperation = {"nativeMkdir", {word(a0)}};
    return nextOperationResult;
}

// The stub must hand this number on unchanged, where for its neighbour nativeMkdir it must reduce
// it to 0 or 1.
int32_t nativeLastModified(JavaHandle *a0)
{
    lastOperation = {"nativeLastModified", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeGetFileLength(JavaHandle *a0)
{
    lastOperation = {"nativeGetFileLength", {word(a0)}};
    return nextOperationResult;
}

void nativeListDir(JavaHandle *a0)
{
    lastOperation = {"nativeListDir", {word(a0)}};
}

int32_t nativeClose(JavaHandle *a0)
{
    lastOperation = {"nativeClose", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeOpen(JavaHandle *a0)
{
    lastOperation = {"nativeOpen", {word(a0)}};
    return nextOperationResult;
}

int32_t nativeRead(JavaHandle *a0, JavaHandle *a1, int32_t a2, int32_t a3)
{
    lastOperation = {"nativeRead", {word(a0), word(a1), word(a2), word(a3)}};
    return nextOperationResult;
}

// Unlike the other handle results, this one belongs to an instance method, so the word recorded is
// the object and not 0.
JavaHandle *nativeReadLine(JavaHandle *a0)
{
    lastOperation = {"nativeReadLine", {word(a0)}};
    return handleFromWord(nextOperationResult);
}

// The suffix in the recorded name keeps this overload apart from the stream's, so a stub bound to
// the wrong one fails on the name as well as on the arguments.
void nativeWrite(JavaHandle *a0, JavaHandle *a1, int32_t a2, int32_t a3)
{
    lastOperation = {"nativeWrite/file", {word(a0), word(a1), word(a2), word(a3)}};
}
