// The one host table as the built library hands it out: complete in a
// freshly loaded image before any of its code has run, and the same table at
// the same address for two service threads that initialise their first
// modules at the same moment. Each round loads the DLL anew, so that every
// round is the library's first use.
#include "hosting_fixture.h"

#include "service/requests.h"

namespace {

typedef int32_t *(*Stub)(int32_t *slots, void *environment);

Stub stubOf(HMODULE library, const char *name) { return recorderExport<Stub>(library, name); }

// A service thread of the loaded library: its nativeInitialize, then its loop.
struct LibraryService {
    HMODULE library;
    HANDLE ready;
    HANDLE thread;
    DWORD id;
};

DWORD WINAPI libraryServiceMain(void *parameter)
{
    LibraryService *service = static_cast<LibraryService *>(parameter);
    int32_t slots[1] = {wordFromPointer(javaNewObject(1))};
    stubOf(service->library, "Java_talv_plugin_TLInternal_nativeInitialize_stub")(slots, nullptr);
    MSG peek;
    PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE); // the queue exists before the test posts to it
    SetEvent(service->ready);
    slots[0] = wordFromPointer(javaNewObject(1));
    stubOf(service->library, "Java_talv_plugin_TLInternal_nativeHandleEvents_stub")(slots, nullptr);
    return 0;
}

void startLibraryService(LibraryService *service, HMODULE library)
{
    service->library = library;
    service->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    service->thread = CreateThread(nullptr, 0, libraryServiceMain, service, 0, &service->id);
    WaitForSingleObject(service->ready, INFINITE);
    CloseHandle(service->ready);
}

void stopLibraryService(LibraryService *service)
{
    PostThreadMessageA(service->id, WM_QUIT, 0, 0);
    WaitForSingleObject(service->thread, INFINITE);
    CloseHandle(service->thread);
}

// What one recorder variant's NP_Initialize was handed: the address and the
// table's contents at that moment.
struct TableSeen {
    NPNetscapeFuncs *address = nullptr;
    NPNetscapeFuncs contents = {};
};

// Whether the header is right and every entry but reloadplugins, the
// twelfth, is set.
bool complete(const NPNetscapeFuncs &table)
{
    void *const *entries = reinterpret_cast<void *const *>(reinterpret_cast<const char *>(&table) + 4);
    for (int i = 0; i < 16; i++)
        if ((entries[i] != nullptr) != (i != 11))
            return false;
    return table.size == 68 && table.version == 9;
}

class SharedTable : public Hosting {
protected:
    // Two service threads of a fresh load initialise one recorder variant
    // each at once; fills seen[] from their NP_Initialize.
    void initialiseTwoAtOnce(HMODULE library, TableSeen seen[2]);
};

void SharedTable::initialiseTwoAtOnce(HMODULE library, TableSeen seen[2])
{
    const char *dlls[2] = {"nprecord.dll", "nprecord_noshutdown.dll"};
    RecorderModule recorders[2] = {hold(dlls[0]), hold(dlls[1])};
    // Each variant keeps the table of its last NP_Initialize, which will be in
    // the image this round unloads: the earlier one is put back afterwards.
    NPNetscapeFuncs *keptTables[2] = {recorders[0].state->host, recorders[1].state->host};
    LibraryService services[2];
    InitModuleRequest requests[2];
    std::string paths[2];
    JavaHandle *plugins[2];
    for (int i = 0; i < 2; i++) {
        TableSeen *slot = &seen[i];
        recorders[i].state->control.hooks[REC_INITIALIZE] = [slot](RecorderState &, const RecorderCall &call) {
            slot->address = call.host;
            slot->contents = *call.host;
        };
        startLibraryService(&services[i], library);
        paths[i] = recorderPath(dlls[i]);
        plugins[i] = newTLPlugin();
        requests[i] = {plugins[i], &paths[i][0], 0, REQ_NOT_HANDLED};
    }
    // Posted to each thread itself, so that each handles its own request.
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(PostThreadMessageA(services[i].id, REQ_INIT_MODULE, 0, reinterpret_cast<LPARAM>(&requests[i])));
    for (int i = 0; i < 2; i++) {
        LONG *status = reinterpret_cast<LONG *>(&requests[i].status);
        for (int wait = 0; wait < 1000 && InterlockedCompareExchange(status, 0, 0) == REQ_NOT_HANDLED; wait++)
            Sleep(5);
        EXPECT_EQ(InterlockedCompareExchange(status, 0, 0), REQ_OK) << dlls[i];
    }
    Stub dispose = stubOf(library, "Java_talv_plugin_TLPlugin_nativeDisposePlugin_stub");
    for (int i = 0; i < 2; i++) {
        int32_t slots[2] = {wordFromPointer(plugins[i]), 0};
        dispose(slots, nullptr);
    }
    for (int i = 0; i < 2; i++) {
        stopLibraryService(&services[i]);
        recorders[i].reset();
        recorders[i].state->host = keptTables[i];
    }
}

} // namespace

TEST_F(SharedTable, CompleteBeforeFirstUseAndOneTableForTwoServiceThreadsAtOnce)
{
    const std::string dll = programFolder() + "\\tljvhost.dll";
    ptrdiff_t offset = -1; // of the table in the image, from the first round
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(GetModuleHandleA("tljvhost.dll"), nullptr) << "the library must be loaded afresh";
        HMODULE library = LoadLibraryA(dll.c_str());
        ASSERT_NE(library, nullptr);
        char *image = reinterpret_cast<char *>(library);
        if (offset >= 0) {
            const NPNetscapeFuncs *before = reinterpret_cast<const NPNetscapeFuncs *>(image + offset);
            EXPECT_TRUE(complete(*before)) << "size " << before->size << ", version " << before->version
                                           << " before any module was initialised";
        }
        TableSeen seen[2];
        initialiseTwoAtOnce(library, seen);
        for (int i = 0; i < 2; i++) {
            EXPECT_TRUE(complete(seen[i].contents)) << "service thread " << i << ": size " << seen[i].contents.size;
            EXPECT_EQ(seen[i].address, seen[0].address) << "service thread " << i;
            EXPECT_EQ(memcmp(&seen[i].contents, &seen[0].contents, sizeof(NPNetscapeFuncs)), 0);
        }
        if (offset < 0)
            offset = reinterpret_cast<char *>(seen[0].address) - image;
        EXPECT_EQ(reinterpret_cast<char *>(seen[0].address), image + offset);
        // The library's class would outlive its image and keep its procedure.
        UnregisterClassA("TalvPlugWinCls", library);
        FreeLibrary(library);
    }
}
