// An in-process stand-in for a plug-in's function table: it records what each
// entry received and answers as the test sets. It allocates nothing, so that
// allocation counts and injected failures see only the library.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "hosting/plugin_record.h"

enum FakeEntry { NoEntry, NewStreamEntry, WriteReadyEntry, WriteEntry, AsFileEntry, DestroyStreamEntry,
                 UrlNotifyEntry };

// One call of an entry, with the NPStream's fields as they were at the call.
struct FakeCall {
    FakeEntry entry;
    NPP instance;
    DWORD thread;
    NPStream *stream;
    NPStream streamCopy;
    char streamUrl[64];
    char text[64]; // MIME type, file name or URL
    bool textNull;
    NPBool seekable;
    uint16_t stypeBefore;
    int32_t offset;
    int32_t length;
    void *buffer;
    char bytes[64]; // the first bytes of buffer, up to length
    NPReason reason;
    void *notifyData;
};

struct FakeAnswers {
    NPError newStream;
    uint16_t chosenType;  // written through the stype pointer when non-zero
    int32_t writeReady;
    int32_t write;
    NPError destroyStream;
    bool markDestroyedOnWrite; // sets the stream's destroyed flag, as NPN_DestroyStream does
};

struct FakePlugin {
    NPP_t instance;
    NPPluginFuncs funcs;
    PluginRecord record;
};

// Every entry filled in; a test clears the entries it wants missing.
void setUpFakePlugin(FakePlugin *plugin);
// A TLPlugin object whose nativeRecord names plugin's record.
JavaHandle *newTLPluginFor(FakePlugin *plugin);

extern FakeAnswers fakeAnswers;
extern FakeCall fakeCalls[16];
extern int32_t fakeCallCount;
void resetFakeCalls();
