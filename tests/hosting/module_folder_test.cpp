// A plug-in's own DLLs found while it loads: those its import table names
// and those it loads by bare name in NP_Initialize, with the process's DLL
// search order as before once the request is over.
#include "hosting_fixture.h"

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

// True when the helper can be loaded by bare name from here; the load is released.
bool helperLoadsByName(const char *dll)
{
    HMODULE helper = LoadLibraryA(dll);
    if (helper)
        FreeLibrary(helper);
    return helper != nullptr;
}

JavaHandle *adjacentEmbed() { return newEmbed("application/x-tljv-adjacent", {}, {}); }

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
            ASSERT_FALSE(helperLoadsByName("adjacent_loaded.dll"));
            JavaHandle *plugin = adjacentEmbed();
            EXPECT_EQ(nativeInitPlugin(plugin, javaNewString(c.path.c_str()), 0) != 0, c.result);
            EXPECT_EQ(currentDllDirectory(), before);
            EXPECT_FALSE(helperLoadsByName("adjacent_loaded.dll"));
            nativeDisposePlugin(plugin, 0);
        }
    }
    SetDllDirectoryA(nullptr);
    removeTree(ownDirectory);
}
