// The built DLL as a file: its export table and its import table.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A PE image read from disk, with its RVAs mapped to file offsets.
struct PeFile {
    // Holds the whole file. The headers and every pointer given by at() lie inside this buffer, so
    // the object must outlive them and must not be copied or have its bytes changed while they are
    // used.
    std::string bytes;
    // Stays null when the file is too short for a DOS header. The tests assert on this before they
    // use any other member.
    const IMAGE_NT_HEADERS32 *headers = nullptr;

    explicit PeFile(const std::string &path) : bytes(readFile(path))
    {
        if (bytes.size() < sizeof(IMAGE_DOS_HEADER))
            return;
        const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data());
        // The DOS header's e_lfanew is the file offset of the NT headers.
        headers = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(bytes.data() + dos->e_lfanew);
    }

    // Finds the section whose memory range holds the RVA and applies the same distance from the
    // section's start in the file. With a section at RVA 0x1000 and file offset 0x400, RVA 0x1010
    // gives offset 0x410. An RVA in no section gives null.
    const char *at(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(headers);
        for (int i = 0; i < headers->FileHeader.NumberOfSections; i++, section++) {
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
                return bytes.data() + section->PointerToRawData + (rva - section->VirtualAddress);
        }
        return nullptr;
    }

    const IMAGE_DATA_DIRECTORY &directory(int index) const { return headers->OptionalHeader.DataDirectory[index]; }
};

// Walks the table of name RVAs, each leading to a NUL-terminated string. A function exported by
// ordinal alone has no entry there and does not appear.
std::set<std::string> exportedNames(const PeFile &pe)
{
    std::set<std::string> names;
    const IMAGE_EXPORT_DIRECTORY *exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(pe.at(pe.directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress));
    const DWORD *nameRvas = reinterpret_cast<const DWORD *>(pe.at(exports->AddressOfNames));
    for (DWORD i = 0; i < exports->NumberOfNames; i++)
        names.insert(pe.at(nameRvas[i]));
    return names;
}

std::vector<std::string> importedModules(const PeFile &pe)
{
    std::vector<std::string> modules;
    const IMAGE_IMPORT_DESCRIPTOR *import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(
        pe.at(pe.directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress));
    // The descriptor array has no count; an entry with a zero Name ends it.
    for (; import && import->Name; import++) {
        std::string name = pe.at(import->Name);
        // Module names are not case-sensitive on Windows and linkers spell them differently, so
        // they are compared in lower case.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        modules.push_back(name);
    }
    return modules;
}

} // namespace

TEST(ModuleFiles, ExportsExactlyTheThirtyTwoStubs)
{
    PeFile pe(programFolder() + "\\tljvhost.dll");
    ASSERT_NE(pe.headers, nullptr) << "tljvhost.dll not found beside the test";
    // Each row is a class name, its methods and a closing null. The width of 14 is set by TLFile:
    // one name, twelve methods and the null.
    const char *classes[][14] = {
        {"TLPlugin", "nativeInitPlugin", "nativeStartPlugin", "nativeDisposePlugin", "nativeSetWindow",
         "nativeServiceCheck", "nativeWindowCheck", "nativeRegisterPlugins", "nativeGetCacheDir",
         "nativeFindPlugin", "nativeGetPluginDir", nullptr},
        {"TLInternal", "nativeInitialize", "nativeHandleEvents", nullptr},
        {"TLStream", "nativeNewStream", "nativeWrite", "nativeWriteReady", "nativeDestroyStream",
         "nativeGetStreamType", "nativeStreamAsFile", "nativeStreamStatus", "nativeNotify", nullptr},
        {"TLFile", "nativeExists", "nativeIsDirectory", "nativeDelete", "nativeMkdir", "nativeLastModified",
         "nativeGetFileLength", "nativeListDir", "nativeClose", "nativeOpen", "nativeRead", "nativeReadLine",
         "nativeWrite", nullptr},
    };
    std::set<std::string> expected;
    for (auto &names : classes)
        for (int i = 1; names[i]; i++)
            expected.insert(std::string("Java_talv_plugin_") + names[0] + "_" + names[i] + "_stub");
    // 10 + 2 + 8 + 12 methods. nativeWrite occurs in two classes, but the class is part of the
    // export name, so the set keeps both.
    ASSERT_EQ(expected.size(), 32u);
    // Equality of the sets also catches an extra export or a decorated name.
    EXPECT_EQ(exportedNames(pe), expected);
}

TEST(ModuleFiles, ImportsOnlySystemModulesMsvcrtAndTheInterpreter)
{
    PeFile pe(programFolder() + "\\tljvhost.dll");
    ASSERT_NE(pe.headers, nullptr);
    const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "advapi32.dll",
                                           "version.dll",  "msvcrt.dll", "javai.dll"};
    std::vector<std::string> modules = importedModules(pe);
    // Names each offending module, where the comparison after it only shows that the sets differ.
    for (const std::string &module : modules)
        EXPECT_TRUE(allowed.count(module)) << "unexpected import " << module;
    // Fails as well when an expected module is no longer imported.
    EXPECT_EQ(std::set<std::string>(modules.begin(), modules.end()), allowed);
}
