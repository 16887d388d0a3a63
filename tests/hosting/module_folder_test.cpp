// A plug-in's own DLLs found while it loads: those its import table names
// and those it loads by bare name in NP_Initialize, with the process's DLL
// search order as before once the request is over, also when two service
// threads initialise modules of two folders at once or one init runs nested
// inside another.
#include "hosting_fixture.h"

#include "service/requests.h"

namespace {

class ModuleFolderSearch : public Hosting {};

// The build puts the adjacent plug-ins and their helpers in a folder of their
// own beside the test programs' folder, and a test's current directory is
// neither.
std::string adjacentFolder()
{
    std::string programs = programFolder();
    return programs.substr(0, programs.find_last_of('\\')) + "\\adjacent";
}

std::string currentDllDirectory()
{
    char directory[MAX_PATH] = "";
    DWORD length = GetDllDirectoryA(MAX_PATH, directory);
    EXPECT_LT(length, static_cast<DWORD>(MAX_PATH));
    return directory;
}

std::string moduleFileName(HMODULE module)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

JavaHandle *adjacentEmbed() { return newEmbed("application/x-tljv-adjacent", {}, {}); }

// The folder part of a path, without its closing separator.
std::string folderOf(const std::string &path) { return path.substr(0, path.find_last_of('\\')); }

// The full path of the adjacent_loaded.dll that a bare-name load finds from
// here, NoHelper when it finds none; the load is released.
const char NoHelper[] = "(none)";

std::string helperFoundByName()
{
    HMODULE helper = LoadLibraryA("adjacent_loaded.dll");
    if (!helper)
        return NoHelper;
    std::string path = moduleFileName(helper);
    FreeLibrary(helper);
    return path;
}

// A folder of its own holding a copy of the recorder and a copy of
// adjacent_loaded.dll, which has that same name in every such folder; the
// test holds the recorder copy loaded, so that it can hook its NP_Initialize.
struct RecorderFolder {
    std::string folder;
    std::string module; // the recorder copy's full path
    HMODULE held = nullptr;
    RecorderModule recorder = {};
    std::string helperSeen; // what the hook's bare-name load found
};

class ConcurrentModuleFolders : public ModuleFolderSearch {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the folder and loads its recorder copy, named after the index so
    // that no two copies share a module name.
    void makeFolder(int index);

    RecorderFolder folders[2];
    std::string ownDirectory;
};

void ConcurrentModuleFolders::SetUp()
{
    ModuleFolderSearch::SetUp();
    ownDirectory = makeTempFolder("tljvdlldir");
    ASSERT_FALSE(ownDirectory.empty());
    for (int i = 0; i < 2; i++)
        makeFolder(i);
}

void ConcurrentModuleFolders::makeFolder(int index)
{
    RecorderFolder &f = folders[index];
    f.folder = makeTempFolder("tljvmodfolder");
    ASSERT_FALSE(f.folder.empty());
    f.module = f.folder + "\\nprfolder" + std::to_string(index) + ".dll";
    std::string helper = f.folder + "\\adjacent_loaded.dll";
    ASSERT_TRUE(CopyFileA(recorderPath("nprecord.dll").c_str(), f.module.c_str(), TRUE)) << f.module;
    ASSERT_TRUE(CopyFileA((adjacentFolder() + "\\adjacent_loaded.dll").c_str(), helper.c_str(), TRUE)) << helper;
    f.held = LoadLibraryA(f.module.c_str());
    ASSERT_TRUE(recorderModuleOf(f.held, &f.recorder)) << f.module;
    f.recorder.reset();
}

void ConcurrentModuleFolders::TearDown()
{
    ModuleFolderSearch::TearDown();
    SetDllDirectoryA(nullptr);
    for (RecorderFolder &f : folders) {
        if (f.held) {
            f.recorder.reset();
            FreeLibrary(f.held);
        }
        if (!f.folder.empty())
            removeTree(f.folder);
    }
    if (!ownDirectory.empty())
        removeTree(ownDirectory);
}

// Waits for the other side of a meeting point without waiting for ever: when
// inits never overlap, the other side cannot come, and each side goes on
// after the wait.
const DWORD MeetingWaitMs = 500;

void meet(HANDLE mine, HANDLE other)
{
    SetEvent(mine);
    WaitForSingleObject(other, MeetingWaitMs);
}

// The REQ_INIT_MODULE status word, read while a service thread may write it.
LONG statusOf(InitModuleRequest *request)
{
    return InterlockedCompareExchange(reinterpret_cast<LONG *>(&request->status), 0, 0);
}

LONG waitForStatus(InitModuleRequest *request)
{
    for (int wait = 0; wait < 2000 && statusOf(request) == REQ_NOT_HANDLED; wait++)
        Sleep(5);
    return statusOf(request);
}

} // namespace

// A plain load by full path looks for the DLLs of the import table beside the
// program, in the system folders and in the current directory, not beside
// the module.
TEST_F(ModuleFolderSearch, PlainLoadMissesTheImportsBesideTheModule)
{
    std::string path = adjacentFolder() + "\\npadjimport.dll";
    ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
    HMODULE module = LoadLibraryA(path.c_str());
    DWORD error = GetLastError();
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    if (module)
        FreeLibrary(module);
}

TEST_F(ModuleFolderSearch, PluginWhoseImportsLieBesideItLoadsAndWorks)
{
    std::string folder = adjacentFolder();
    std::string parent = folder.substr(0, folder.find_last_of('\\'));
    char previous[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    // Full, and relative to the current directory (the adjacent folder's
    // parent, which holds no DLL of the plug-in's).
    struct Case {
        std::string path;
        std::string currentDirectory;
    } cases[] = {
        {folder + "\\npadjimport.dll", previous},
        {"adjacent\\npadjimport.dll", parent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " from " + c.currentDirectory);
        ASSERT_TRUE(SetCurrentDirectoryA(c.currentDirectory.c_str()));
        JavaHandle *plugin = adjacentEmbed();
        EXPECT_TRUE(nativeInitPlugin(plugin, javaNewString(c.path.c_str()), 0));
        ASSERT_TRUE(SetCurrentDirectoryA(previous));
        PluginRecord *record = pluginRecordOf(plugin);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(moduleFileName(record->module), folder + "\\npadjimport.dll");
        EXPECT_EQ(moduleFileName(GetModuleHandleA("adjacent_import.dll")), folder + "\\adjacent_import.dll");
        EXPECT_TRUE(nativeStartPlugin(plugin));
        nativeDisposePlugin(plugin, 0);
        // The helper went with the plug-in's only load.
        EXPECT_EQ(GetModuleHandleA("adjacent_import.dll"), nullptr);
    }
}

TEST_F(ModuleFolderSearch, SearchOrderIsPutBackAfterEveryInit)
{
    std::string folder = adjacentFolder();
    std::string ownDirectory = makeTempFolder("tljvdlldir");
    ASSERT_FALSE(ownDirectory.empty());
    struct Case {
        std::string path;
        bool result;
    } cases[] = {
        // Found by bare name in NP_Initialize only with the plug-in's folder searched.
        {folder + "\\npadjload.dll", true},
        {folder + "\\missing.dll", false},
        {folder + "\\" + std::string(MAX_PATH, 'x') + ".dll", false},
        {"", false},
    };
    for (const std::string &before : {std::string(), ownDirectory + "\\"}) {
        ASSERT_TRUE(SetDllDirectoryA(before.empty() ? nullptr : before.c_str()));
        ASSERT_EQ(currentDllDirectory(), before);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.path.substr(0, 80) + " with the DLL directory \"" + before + "\"");
            ASSERT_EQ(helperFoundByName(), NoHelper);
            JavaHandle *plugin = adjacentEmbed();
            EXPECT_EQ(nativeInitPlugin(plugin, javaNewString(c.path.c_str()), 0) != 0, c.result);
            EXPECT_EQ(currentDllDirectory(), before);
            EXPECT_EQ(helperFoundByName(), NoHelper);
            nativeDisposePlugin(plugin, 0);
        }
    }
    SetDllDirectoryA(nullptr);
    removeTree(ownDirectory);
}

// Each module's NP_Initialize meets the other's before it loads the helper by
// bare name and again after, so that, were the two inits let in at once, both
// loads would run while both folders had been set, each in the other's way.
TEST_F(ConcurrentModuleFolders, TwoServiceThreadsEachFindTheirOwnFoldersHelper)
{
    ServiceThread *second = startServiceThread();
    DWORD threads[2] = {service->id, second->id};
    for (const std::string &before : {std::string(), ownDirectory + "\\"}) {
        SCOPED_TRACE("with the DLL directory \"" + before + "\"");
        ASSERT_TRUE(SetDllDirectoryA(before.empty() ? nullptr : before.c_str()));
        HANDLE inside[2], loaded[2];
        for (int i = 0; i < 2; i++) {
            inside[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            loaded[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        }
        JavaHandle *plugins[2];
        InitModuleRequest requests[2];
        for (int i = 0; i < 2; i++) {
            RecorderFolder &f = folders[i];
            f.helperSeen.clear();
            int other = 1 - i;
            f.recorder.state->control.hooks[REC_INITIALIZE] = [&, i, other](RecorderState &, const RecorderCall &) {
                meet(inside[i], inside[other]);
                folders[i].helperSeen = helperFoundByName();
                meet(loaded[i], loaded[other]);
            };
            plugins[i] = adjacentEmbed();
            requests[i] = {plugins[i], &f.module[0], 0, REQ_NOT_HANDLED};
        }
        // Posted to each thread itself, so that each handles its own request.
        for (int i = 0; i < 2; i++)
            EXPECT_TRUE(PostThreadMessageA(threads[i], REQ_INIT_MODULE, 0, reinterpret_cast<LPARAM>(&requests[i])));
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(waitForStatus(&requests[i]), REQ_OK) << folders[i].module;
            EXPECT_EQ(folderOf(folders[i].helperSeen), folders[i].folder) << "service thread " << i;
        }
        EXPECT_EQ(currentDllDirectory(), before);
        for (int i = 0; i < 2; i++) {
            folders[i].recorder.state->control.hooks[REC_INITIALIZE] = nullptr;
            nativeDisposePlugin(plugins[i], 0);
            CloseHandle(inside[i]);
            CloseHandle(loaded[i]);
        }
    }
    stopServiceThread(second);
}

// While one service thread initialises a module, another that waits to
// initialise its own still answers a message sent to its window: here from
// inside the first module's NP_Initialize, as a plug-in's own window
// creation or broadcast would.
TEST_F(ConcurrentModuleFolders, AThreadWaitingToInitialiseAnswersSentMessages)
{
    ServiceThread *second = startServiceThread();
    JavaHandle *plugins[2] = {adjacentEmbed(), adjacentEmbed()};
    InitModuleRequest requests[2];
    for (int i = 0; i < 2; i++)
        requests[i] = {plugins[i], &folders[i].module[0], 0, REQ_NOT_HANDLED};
    bool answered = false;
    folders[0].recorder.state->control.hooks[REC_INITIALIZE] = [&](RecorderState &, const RecorderCall &) {
        EXPECT_TRUE(PostThreadMessageA(second->id, REQ_INIT_MODULE, 0, reinterpret_cast<LPARAM>(&requests[1])));
        // Time for the second thread to take its request and start waiting;
        // were it slower, it would answer from its loop, and the send below
        // would show nothing.
        Sleep(100);
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutA(second->window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
    };
    EXPECT_TRUE(PostThreadMessageA(service->id, REQ_INIT_MODULE, 0, reinterpret_cast<LPARAM>(&requests[0])));
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(waitForStatus(&requests[i]), REQ_OK) << folders[i].module;
    EXPECT_TRUE(answered) << "the waiting service thread left a sent message unanswered for 5 s";
    folders[0].recorder.state->control.hooks[REC_INITIALIZE] = nullptr;
    for (JavaHandle *plugin : plugins)
        nativeDisposePlugin(plugin, 0);
    stopServiceThread(second);
}

// An init that runs inside another's NP_Initialize on the same service thread
// (a plug-in's modal loop answering a request) searches its own folder, and
// the outer module finds its own folder searched again once it is over.
TEST_F(ConcurrentModuleFolders, AnInitNestedInAnotherSearchesItsOwnFolderAndPutsTheOuterBack)
{
    JavaHandle *inner = adjacentEmbed();
    std::string outerAfterInner;
    bool innerResult = false;
    folders[0].recorder.state->control.hooks[REC_INITIALIZE] = [&](RecorderState &, const RecorderCall &) {
        // On the service thread, this send runs the request at once.
        innerResult = nativeInitPlugin(inner, javaNewString(folders[1].module.c_str()), 0) != 0;
        outerAfterInner = helperFoundByName();
    };
    folders[1].recorder.state->control.hooks[REC_INITIALIZE] = [&](RecorderState &, const RecorderCall &) {
        folders[1].helperSeen = helperFoundByName();
    };
    ASSERT_TRUE(SetDllDirectoryA((ownDirectory + "\\").c_str()));
    JavaHandle *outer = adjacentEmbed();
    EXPECT_TRUE(nativeInitPlugin(outer, javaNewString(folders[0].module.c_str()), 0));
    EXPECT_TRUE(innerResult);
    EXPECT_EQ(folderOf(folders[1].helperSeen), folders[1].folder);
    EXPECT_EQ(folderOf(outerAfterInner), folders[0].folder);
    EXPECT_EQ(currentDllDirectory(), ownDirectory + "\\");
    for (RecorderFolder &f : folders)
        f.recorder.state->control.hooks[REC_INITIALIZE] = nullptr;
    nativeDisposePlugin(inner, 0);
    nativeDisposePlugin(outer, 0);
}
