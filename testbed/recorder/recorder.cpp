// The recorder plug-in module: every export and table entry logs its call,
// runs the test's hook for it and gives the answer the test chose. Variants
// come from defines: RECORDER_NO_INITIALIZE, RECORDER_NO_SHUTDOWN,
// RECORDER_FAILING_ENTRY_POINTS, RECORDER_FAILING_INITIALIZE.
#include "recorder.h"

#include <stdlib.h>
#include <string.h>

static RecorderControl defaultControl()
{
    RecorderControl control;
#ifdef RECORDER_FAILING_ENTRY_POINTS
    control.getEntryPointsResult = NPERR_GENERIC_ERROR;
#endif
#ifdef RECORDER_FAILING_INITIALIZE
    control.initializeResult = NPERR_GENERIC_ERROR;
#endif
    return control;
}

static RecorderState initialState()
{
    RecorderState state;
    state.control = defaultControl();
    return state;
}

static RecorderState State = initialState();

static RecordedText textOf(const char *text)
{
    if (!text)
        return std::nullopt;
    return std::string(text);
}

static RecorderCall callOf(RecorderEntry entry, NPP instance)
{
    RecorderCall call;
    call.entry = entry;
    call.thread = GetCurrentThreadId();
    call.instance = instance;
    return call;
}

static void copyStream(RecorderCall &call, NPStream *stream)
{
    call.streamPointer = stream;
    if (!stream)
        return;
    call.stream = *stream;
    call.streamUrl = textOf(stream->url);
}

// Logs the call, then runs its hook with the entry still in progress.
static void record(const RecorderCall &call)
{
    State.calls.push_back(call);
    RecorderHook hook = State.control.hooks[call.entry];
    if (hook)
        hook(State, call);
}

static UINT_PTR ThreadTimer = 0;

// The thread timer's procedure: counts its runs and notes the thread.
static void CALLBACK threadTimerTick(HWND, UINT, UINT_PTR, DWORD)
{
    InterlockedIncrement(&State.timerTicks);
    InterlockedExchange(&State.timerThread, static_cast<LONG>(GetCurrentThreadId()));
}

// Every host service that the table offers, called with every argument null.
static void callServicesWithNulls()
{
    NPNetscapeFuncs *host = State.host;
    if (!host)
        return;
    if (host->geturl)
        host->geturl(nullptr, nullptr, nullptr);
    if (host->posturl)
        host->posturl(nullptr, nullptr, nullptr, 0, nullptr, 0);
    if (host->requestread)
        host->requestread(nullptr, nullptr);
    if (host->newstream)
        host->newstream(nullptr, nullptr, nullptr, nullptr);
    if (host->write)
        host->write(nullptr, nullptr, 0, nullptr);
    if (host->destroystream)
        host->destroystream(nullptr, nullptr, NPRES_DONE);
    if (host->status)
        host->status(nullptr, nullptr);
    if (host->uagent)
        host->uagent(nullptr);
    if (host->memfree)
        host->memfree(nullptr);
    if (host->memflush)
        host->memflush(0);
    if (host->getJavaEnv)
        host->getJavaEnv();
    if (host->getJavaPeer)
        host->getJavaPeer(nullptr);
    if (host->geturlnotify)
        host->geturlnotify(nullptr, nullptr, nullptr, nullptr);
    if (host->posturlnotify)
        host->posturlnotify(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
}

// Answers chosen by embed arguments, for a process that no test shares (the
// demo host's): "recorder-write" N makes every NPP_Write answer N,
// "recorder-newstream" N makes NPP_NewStream answer N, and
// "recorder-nullcalls" (any value) calls every host service with null
// arguments before NPP_New answers.
static void applyEmbedSettings(int16_t argc, char *argn[], char *argv[])
{
    for (int16_t i = 0; argn && argv && i < argc; i++) {
        if (!argn[i] || !argv[i])
            continue;
        if (strcmp(argn[i], "recorder-write") == 0)
            State.control.writeResult = static_cast<int32_t>(strtol(argv[i], nullptr, 10));
        else if (strcmp(argn[i], "recorder-newstream") == 0)
            State.control.newStreamResult = static_cast<NPError>(strtol(argv[i], nullptr, 10));
        else if (strcmp(argn[i], "recorder-nullcalls") == 0)
            callServicesWithNulls();
    }
}

static NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char *argn[],
                       char *argv[], NPSavedData *saved)
{
    RecorderCall call = callOf(REC_NEW, instance);
    call.mimeType = textOf(pluginType);
    call.mode = mode;
    call.argc = argc;
    call.argNamesNull = !argn;
    call.argValuesNull = !argv;
    for (int16_t i = 0; i < argc; i++) {
        if (argn)
            call.argNames.push_back(textOf(argn[i]));
        if (argv)
            call.argValues.push_back(textOf(argv[i]));
    }
    call.saved = saved;
    record(call);
    applyEmbedSettings(argc, argn, argv);
    if (State.control.threadTimerMs && !ThreadTimer)
        ThreadTimer = SetTimer(nullptr, 0, State.control.threadTimerMs, threadTimerTick);
    return State.control.newResult;
}

static NPError NPP_Destroy(NPP instance, NPSavedData **save)
{
    RecorderCall call = callOf(REC_DESTROY, instance);
    call.saveSlot = save;
    call.saveSlotOnEntry = save ? *save : nullptr;
    record(call);
    // Killed on the thread that set it, before the module can go.
    if (ThreadTimer && KillTimer(nullptr, ThreadTimer))
        ThreadTimer = 0;
    const std::optional<std::string> &bytes = State.control.savedData;
    if (bytes && save && State.host) {
        NPSavedData *data = static_cast<NPSavedData *>(State.host->memalloc(sizeof(NPSavedData)));
        if (data) {
            data->len = static_cast<int32_t>(bytes->size());
            data->buf = State.host->memalloc(static_cast<uint32_t>(bytes->size()) + 1);
            if (data->buf)
                memcpy(data->buf, bytes->c_str(), bytes->size() + 1);
            *save = data;
        }
    }
    return State.control.destroyResult;
}

static NPError NPP_SetWindow(NPP instance, NPWindow *window)
{
    RecorderCall call = callOf(REC_SET_WINDOW, instance);
    call.windowPointer = window;
    if (window)
        call.window = *window;
    State.keptWindow = window;
    record(call);
    return State.control.setWindowResult;
}

static NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream *stream, NPBool seekable, uint16_t *stype)
{
    RecorderCall call = callOf(REC_NEW_STREAM, instance);
    call.mimeType = textOf(type);
    copyStream(call, stream);
    call.seekable = seekable;
    call.streamTypePointer = stype;
    call.streamTypeOnEntry = stype ? *stype : 0;
    State.keptStream = stream;
    record(call);
    if (State.control.writeStreamType && stype)
        *stype = State.control.streamType;
    return State.control.newStreamResult;
}

static NPError NPP_DestroyStream(NPP instance, NPStream *stream, NPReason reason)
{
    RecorderCall call = callOf(REC_DESTROY_STREAM, instance);
    copyStream(call, stream);
    call.reason = reason;
    record(call);
    return State.control.destroyStreamResult;
}

static void NPP_StreamAsFile(NPP instance, NPStream *stream, const char *fname)
{
    RecorderCall call = callOf(REC_AS_FILE, instance);
    copyStream(call, stream);
    call.fileName = textOf(fname);
    record(call);
}

static int32_t NPP_WriteReady(NPP instance, NPStream *stream)
{
    RecorderCall call = callOf(REC_WRITE_READY, instance);
    copyStream(call, stream);
    record(call);
    return State.control.writeReadyResult;
}

static int32_t NPP_Write(NPP instance, NPStream *stream, int32_t offset, int32_t len, void *buffer)
{
    RecorderCall call = callOf(REC_WRITE, instance);
    copyStream(call, stream);
    call.offset = offset;
    call.length = len;
    call.bufferNull = !buffer;
    if (buffer && len > 0)
        call.bytes.assign(static_cast<const char *>(buffer), static_cast<size_t>(len));
    record(call);
    return State.control.writeResult ? *State.control.writeResult : len;
}

static void NPP_Print(NPP instance, void *platformPrint)
{
    (void)platformPrint;
    record(callOf(REC_PRINT, instance));
}

static int16_t NPP_HandleEvent(NPP instance, void *event)
{
    (void)event;
    record(callOf(REC_EVENT, instance));
    return 0;
}

static void NPP_URLNotify(NPP instance, const char *url, NPReason reason, void *notifyData)
{
    RecorderCall call = callOf(REC_URL_NOTIFY, instance);
    call.url = textOf(url);
    call.reason = reason;
    call.notifyData = notifyData;
    record(call);
}

// Fills an entry unless the test asked for it to stay null.
template <typename Entry> static void offer(Entry *slot, Entry value, RecorderEntry entry)
{
    *slot = (State.control.missingEntries & (1u << entry)) ? nullptr : value;
}

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *pluginFuncs)
{
    RecorderCall call = callOf(REC_GET_ENTRY_POINTS, nullptr);
    call.pluginFuncs = pluginFuncs;
    if (pluginFuncs) {
        call.tableSize = pluginFuncs->size;
        call.tableVersion = pluginFuncs->version;
    }
    record(call);
    NPError result = State.control.getEntryPointsResult;
    if (result != NPERR_NO_ERROR || !pluginFuncs)
        return result;
    offer(&pluginFuncs->newp, NPP_New, REC_NEW);
    offer(&pluginFuncs->destroy, NPP_Destroy, REC_DESTROY);
    offer(&pluginFuncs->setwindow, NPP_SetWindow, REC_SET_WINDOW);
    offer(&pluginFuncs->newstream, NPP_NewStream, REC_NEW_STREAM);
    offer(&pluginFuncs->destroystream, NPP_DestroyStream, REC_DESTROY_STREAM);
    offer(&pluginFuncs->asfile, NPP_StreamAsFile, REC_AS_FILE);
    offer(&pluginFuncs->writeready, NPP_WriteReady, REC_WRITE_READY);
    offer(&pluginFuncs->write, NPP_Write, REC_WRITE);
    offer(&pluginFuncs->print, NPP_Print, REC_PRINT);
    offer(&pluginFuncs->event, NPP_HandleEvent, REC_EVENT);
    offer(&pluginFuncs->urlnotify, NPP_URLNotify, REC_URL_NOTIFY);
    if (State.control.writeLaterEntries)
        memset(reinterpret_cast<char *>(pluginFuncs) + sizeof(NPPluginFuncs), LaterEntryByte,
               LaterTableEnd - sizeof(NPPluginFuncs));
    return result;
}

#ifndef RECORDER_NO_INITIALIZE
extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *browserFuncs)
{
    RecorderCall call = callOf(REC_INITIALIZE, nullptr);
    call.host = browserFuncs;
    if (browserFuncs) {
        call.tableSize = browserFuncs->size;
        call.tableVersion = browserFuncs->version;
        if (State.control.readLaterHostEntries)
            call.hostBeyond.assign(reinterpret_cast<const char *>(browserFuncs) + sizeof(NPNetscapeFuncs),
                                   LaterTableEnd - sizeof(NPNetscapeFuncs));
    }
    // Kept for the module's whole life, as plug-ins keep it.
    State.host = browserFuncs;
    record(call);
    return State.control.initializeResult;
}
#endif

#ifndef RECORDER_NO_SHUTDOWN
extern "C" NPError WINAPI NP_Shutdown(void)
{
    record(callOf(REC_SHUTDOWN, nullptr));
    return State.control.shutdownResult;
}
#endif

RECORDER_API RecorderState *recorderState() { return &State; }

RECORDER_API void recorderReset()
{
    State.control = defaultControl();
    State.calls.clear();
    State.keptWindow = nullptr;
    State.keptStream = nullptr;
    State.timerTicks = 0;
    State.timerThread = 0;
}

RECORDER_API bool recorderReadWindow(NPWindow *window)
{
    if (!State.keptWindow)
        return false;
    *window = *State.keptWindow;
    return true;
}

RECORDER_API bool recorderReadStream(NPStream *stream)
{
    if (!State.keptStream)
        return false;
    *stream = *State.keptStream;
    return true;
}
