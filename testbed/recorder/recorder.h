// The recorder plug-in as tests see it: a real NPAPI module that logs every
// call it receives, with its arguments copied by value, and whose answers and
// in-call actions the test chooses. Tests reach a loaded module through its
// extra export "recorderState" (recorderStateOf finds it in any variant).
//
// Ownership across the module boundary: the log and everything in it belong
// to the module; read them in place or copy them, and clear them only with
// recorderReset. Hooks are the test's: install and remove them from the test.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosting/npapi.h"

#ifdef RECORDER_BUILDING
#define RECORDER_API extern "C" __declspec(dllexport)
#else
#define RECORDER_API extern "C" __declspec(dllimport)
#endif

// Every entry of the module: its three exports and the plug-in table.
enum RecorderEntry {
    REC_GET_ENTRY_POINTS,
    REC_INITIALIZE,
    REC_SHUTDOWN,
    REC_NEW,
    REC_DESTROY,
    REC_SET_WINDOW,
    REC_NEW_STREAM,
    REC_DESTROY_STREAM,
    REC_AS_FILE,
    REC_WRITE_READY,
    REC_WRITE,
    REC_PRINT,
    REC_EVENT,
    REC_URL_NOTIFY,
    REC_ENTRY_COUNT,
};

inline const char *recorderEntryName(RecorderEntry entry)
{
    static const char *const names[REC_ENTRY_COUNT] = {
        "NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown",   "NPP_New",     "NPP_Destroy",
        "NPP_SetWindow",     "NPP_NewStream", "NPP_DestroyStream", "NPP_StreamAsFile",
        "NPP_WriteReady",    "NPP_Write",     "NPP_Print",     "NPP_HandleEvent", "NPP_URLNotify",
    };
    return entry >= 0 && entry < REC_ENTRY_COUNT ? names[entry] : "?";
}

// A string argument as the module saw it: nullopt for a null pointer.
typedef std::optional<std::string> RecordedText;

// One call into the module. Only the fields of the call's entry are set; the
// rest keep these defaults.
struct RecorderCall {
    RecorderEntry entry = REC_ENTRY_COUNT;
    DWORD thread = 0;
    NPP instance = nullptr;

    // NP_GetEntryPoints and NP_Initialize: the table and its header as handed in.
    NPPluginFuncs *pluginFuncs = nullptr;
    NPNetscapeFuncs *host = nullptr;
    uint16_t tableSize = 0;
    uint16_t tableVersion = 0;

    // NP_Initialize: bytes 68 to LaterTableEnd of the host table, copied when
    // the control's readLaterHostEntries is set.
    std::string hostBeyond;

    // NPP_New and NPP_NewStream.
    RecordedText mimeType;
    uint16_t mode = 0;
    int16_t argc = 0;
    bool argNamesNull = true;
    bool argValuesNull = true;
    std::vector<RecordedText> argNames; // the first argc elements
    std::vector<RecordedText> argValues;
    const NPSavedData *saved = nullptr;

    // NPP_Destroy: the slot for saved data, and what it held on entry.
    NPSavedData **saveSlot = nullptr;
    NPSavedData *saveSlotOnEntry = nullptr;

    // NPP_SetWindow: the pointer and a copy of what it pointed to.
    NPWindow *windowPointer = nullptr;
    NPWindow window = {};

    // The stream entries: the pointer, a copy of the NPStream and of its URL.
    NPStream *streamPointer = nullptr;
    NPStream stream = {};
    RecordedText streamUrl;
    NPBool seekable = 0;
    uint16_t *streamTypePointer = nullptr;
    uint16_t streamTypeOnEntry = 0;

    // NPP_Write.
    int32_t offset = 0;
    int32_t length = 0;
    std::string bytes; // a copy of the buffer's length bytes
    bool bufferNull = true;

    // NPP_StreamAsFile.
    RecordedText fileName;

    // NPP_DestroyStream and NPP_URLNotify.
    NPReason reason = 0;
    RecordedText url;
    void *notifyData = nullptr;
};

// The end of the later tables that the recorder writes and reads (the host
// table of the 2001 headers is 88 bytes), and what it writes there.
const size_t LaterTableEnd = 88;
const unsigned char LaterEntryByte = 0x5A;

struct RecorderState;
// Runs inside an entry, on the entry's thread, after the call is logged and
// before the entry answers.
typedef std::function<void(RecorderState &state, const RecorderCall &call)> RecorderHook;

// The module's answers, chosen by the test; recorderReset restores these.
struct RecorderControl {
    NPError getEntryPointsResult = NPERR_NO_ERROR; // the failing variant starts at 1
    NPError initializeResult = NPERR_NO_ERROR;     // the failing variant starts at 1
    NPError shutdownResult = NPERR_NO_ERROR;
    NPError newResult = NPERR_NO_ERROR;
    NPError destroyResult = NPERR_NO_ERROR;
    NPError setWindowResult = NPERR_NO_ERROR;
    NPError newStreamResult = NPERR_NO_ERROR;
    NPError destroyStreamResult = NPERR_NO_ERROR;
    // Bit (1 << entry) for each table entry that NP_GetEntryPoints leaves null.
    uint32_t missingEntries = 0;
    // NPP_NewStream writes streamType through its stype pointer when set.
    bool writeStreamType = false;
    uint16_t streamType = NP_NORMAL;
    int32_t writeReadyResult = 0x0FFFFFFF;
    // NPP_Write answers its length unless writeResult is set.
    std::optional<int32_t> writeResult;
    // NPP_Destroy hands these bytes back as saved data, made with NPN_MemAlloc.
    std::optional<std::string> savedData;
    // NPP_New sets a thread timer (SetTimer without a window) of this many
    // milliseconds when non-zero, as animating plug-ins do; NPP_Destroy kills it.
    UINT threadTimerMs = 0;
    // As plug-ins built against later, longer tables do without checking the
    // size word: NP_GetEntryPoints fills bytes 52 to LaterTableEnd of the
    // plug-in table with LaterEntryByte, and NP_Initialize reads the host
    // table's bytes 68 to LaterTableEnd into its call's hostBeyond.
    bool writeLaterEntries = false;
    bool readLaterHostEntries = false;
    RecorderHook hooks[REC_ENTRY_COUNT];
};

struct RecorderState {
    RecorderControl control;
    std::vector<RecorderCall> calls;
    NPNetscapeFuncs *host = nullptr; // the table of the last NP_Initialize, kept as plug-ins keep it
    NPWindow *keptWindow = nullptr;  // the last NPWindow handed to NPP_SetWindow
    NPStream *keptStream = nullptr;  // the last NPStream handed to NPP_NewStream
    // The thread timer's procedure: how often it ran and on which thread it
    // ran last; read them with the Interlocked functions while it runs.
    LONG timerTicks = 0;
    LONG timerThread = 0;
};

// The module's state; every variant exports it.
RECORDER_API RecorderState *recorderState();
// Clears the log and the kept pointers and restores the default answers.
// The host table is kept: the module stays initialised.
RECORDER_API void recorderReset();
// Copies the NPWindow or NPStream that the module kept, reading through the
// pointer it was given; false when it keeps none.
RECORDER_API bool recorderReadWindow(NPWindow *window);
RECORDER_API bool recorderReadStream(NPStream *stream);

// The same functions of any loaded variant, found by name.
struct RecorderModule {
    RecorderState *state;
    void (*reset)();
    bool (*readWindow)(NPWindow *window);
    bool (*readStream)(NPStream *stream);
};

// An export of a loaded module as a function of the given type, or null.
template <typename Function> Function recorderExport(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

inline bool recorderModuleOf(HMODULE module, RecorderModule *found)
{
    if (!module)
        return false;
    auto state = recorderExport<RecorderState *(*)()>(module, "recorderState");
    found->reset = recorderExport<void (*)()>(module, "recorderReset");
    found->readWindow = recorderExport<bool (*)(NPWindow *)>(module, "recorderReadWindow");
    found->readStream = recorderExport<bool (*)(NPStream *)>(module, "recorderReadStream");
    if (!state || !found->reset || !found->readWindow || !found->readStream)
        return false;
    found->state = state();
    return true;
}

// The calls of one entry, in order.
inline std::vector<const RecorderCall *> recorderCallsOf(const RecorderState *state, RecorderEntry entry)
{
    std::vector<const RecorderCall *> found;
    for (const RecorderCall &call : state->calls)
        if (call.entry == entry)
            found.push_back(&call);
    return found;
}
