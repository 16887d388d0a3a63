// Paths that the file functions must not be given as they are: paths that
// reach devices rather than files or folders, paths holding a U+0000 (the
// native string would end there and name another file) and the empty path.
// Every TLFile method that takes a path refuses them with its failure value
// and opens, creates or deletes nothing; names that only look like device
// names stay files, and "." stays the current folder.
#include <stdio.h>

#include "file_fixture.h"
#include "files/file_queries.h"

namespace {

typedef int32_t (*PathMethod)(JavaHandle *file);

// Each method's failure value is 0 here (openAndClose, listedNames).
const struct {
    const char *name;
    PathMethod method;
} Methods[] = {
    {"nativeOpen", openAndClose},
    {"nativeExists", nativeExists},
    {"nativeIsDirectory", nativeIsDirectory},
    {"nativeDelete", nativeDelete},
    {"nativeMkdir", nativeMkdir},
    {"nativeLastModified", nativeLastModified},
    {"nativeGetFileLength", nativeGetFileLength},
    {"nativeListDir", listedNames},
};

const char Content[] = "kept";

// text in the ANSI code page, "" where the code page has no such characters.
std::string ansi(const wchar_t *text)
{
    char bytes[64];
    BOOL lost = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, bytes, sizeof bytes, nullptr, &lost);
    return length > 0 && !lost ? bytes : "";
}

// The test folder, holding "dir" and "existing.txt", is the current folder
// for the duration, so that relative paths would land in it.
class DevicePath : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        ASSERT_TRUE(CreateDirectoryA(at("dir").c_str(), nullptr));
        writeFile(at("existing.txt"), Content);
        ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(previous);
        FileTest::TearDown();
    }

    // Paths in the device namespaces, some of them naming an ordinary file.
    std::vector<std::string> namespacePaths() const
    {
        return {
            "\\\\.\\COM1", "//./COM1", "\\/.\\COM1", "\\\\.\\C:", "\\\\.\\PhysicalDrive0", "\\\\.\\NUL",
            "\\\\.\\CON", "\\\\.\\pipe\\tljv", "\\\\.", "\\\\?\\GLOBALROOT\\Device\\Null",
            "\\\\?\\C:\\windows\\win.ini", "\\\\?\\" + at("existing.txt"), "//?/" + at("existing.txt"),
            // Wine's GetFullPathNameA answers "Z:\??\C:\..." for this one, while its file
            // functions hand it to the object manager and reach the file itself.
            "\\??\\" + at("existing.txt"),
        };
    }

    // Paths whose last component is a device name.
    std::vector<std::string> deviceNamePaths() const
    {
        return {
            "NUL", "CON", "COM1", "AUX", "PRN", "LPT1", "CONIN$", "CONOUT$", "nul", "CoM9", "lPt9",
            "nul.txt", "COM1.log", "lpt2.tar.gz", "NUL.", "NUL  ", "nul. . .", "aux . txt", "NUL:", "COM1:",
            "NUL.:", "con.txt:stream", "C:NUL", "dir\\con", "DIR\\CON", "dir/aux", "dir\\..\\prn",
            at("prn.txt"), at("dir\\lpt1"),
            // Wine takes CONIN$ and CONOUT$ for the console in any folder and with an
            // extension, as it does the other names; Windows does so for the whole path only.
            "dir\\CONIN$", "CONOUT$.log",
            // Trailing separators or a "." leave the name to be made as a file or folder
            // of its own, which the platform then takes for the device wherever it is named.
            "dir\\NUL\\", "dir\\CON\\.", "AUX/.",
            // Wine does not reserve the superscript forms; Windows does.
            ansi(L"COM\u00b9"), ansi(L"lpt\u00b3.txt"), ansi(L"dir\\COM\u00b2"),
        };
    }

    // Whether the test folder holds what SetUp put there and nothing more.
    void expectFolderUntouched()
    {
        EXPECT_EQ(listedNames(newTLFile(folder.c_str())), 4) << "entries of the test folder";
        EXPECT_EQ(listedNames(newTLFile(at("dir").c_str())), 2) << "entries of dir";
        EXPECT_EQ(readFile(at("existing.txt")), Content);
    }

    char previous[MAX_PATH];
};

// A TLFile whose path is exactly these bytes, a zero byte among them allowed:
// the stand-in's strings hold 8-bit characters, so U+0000 is a zero byte.
JavaHandle *tlFileOfBytes(const std::string &bytes)
{
    JavaHandle *file = newTLFile("");
    setJavaField(file, TLFile_filePath,
                 wordFromPointer(makeJavaString(bytes.data(), static_cast<int32_t>(bytes.size()))));
    return file;
}

struct Watched {
    JavaHandle *file;
    int32_t stream;
};

// Opens the file and, should that succeed, reads a byte from it, which is
// where a serial port blocks its reader. Past the open it touches nothing of
// the test's, so that a thread left blocked cannot harm the tests after it.
DWORD WINAPI openAndRead(void *argument)
{
    Watched *watched = static_cast<Watched *>(argument);
    int32_t stream = nativeOpen(watched->file);
    watched->stream = stream;
    if (stream) {
        FILE *opened = reinterpret_cast<FILE *>(static_cast<intptr_t>(stream));
        char byte;
        fread(&byte, 1, 1, opened);
        fclose(opened);
    }
    return 0;
}

} // namespace

TEST_F(DevicePath, EveryMethodRefusesADevicePathAndTouchesNothing)
{
    std::vector<std::string> paths = namespacePaths();
    for (const std::string &path : deviceNamePaths())
        paths.push_back(path);
    for (const std::string &path : paths) {
        if (path.empty())
            continue; // a form the code page cannot write
        for (const auto &method : Methods) {
            SCOPED_TRACE(std::string(method.name) + " on \"" + path + "\"");
            EXPECT_EQ(method.method(newTLFile(path.c_str())), 0);
            expectFolderUntouched();
        }
    }
}

TEST_F(DevicePath, EveryMethodRefusesAPathWithANulAndTheEmptyPath)
{
    const std::string nul(1, '\0');
    const std::string paths[] = {
        at("existing.txt") + nul + ".bak", "existing.txt" + nul + ".bak", at("dir") + nul, at("dir") + nul + "\\x",
        nul + "existing.txt", at("existing.txt") + nul, "",
    };
    for (const std::string &path : paths) {
        for (const auto &method : Methods) {
            SCOPED_TRACE(std::string(method.name) + " on a path of " + std::to_string(path.size()) + " bytes, \"" +
                         path.c_str() + "\" before its first zero");
            EXPECT_EQ(method.method(tlFileOfBytes(path)), 0);
            expectFolderUntouched();
        }
    }
    // The current folder is still listed by its name.
    EXPECT_EQ(listedNames(newTLFile(".")), 4);
}

TEST_F(DevicePath, OpenOfASerialPortReturnsWithoutAStream)
{
    Watched *watched = new Watched{newTLFile("\\\\.\\COM1"), -1};
    HANDLE thread = CreateThread(nullptr, 0, openAndRead, watched, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // A thread that does not come back within the limit is left blocked with
    // its record: the test fails rather than hangs, and the process's end
    // takes the thread.
    bool returned = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    EXPECT_TRUE(returned) << "nativeOpen or its read blocked";
    if (!returned)
        return;
    EXPECT_EQ(watched->stream, 0);
    delete watched;
}

TEST_F(DevicePath, NamesThatOnlyBeginLikeADeviceAreOrdinaryFiles)
{
    for (const char *name : {"console.txt", "nullable", "com10", "lpt0", "COM0", "CONIN", "conout$x", "nul_",
                             ".nul", "auxiliary", "dir\\prn0.txt", "dir\\nul\\..\\lpt10"}) {
        SCOPED_TRACE(name);
        JavaHandle *file = newTLFile(name);
        EXPECT_EQ(openAndClose(file), 1);
        EXPECT_EQ(nativeExists(file), 1);
        EXPECT_EQ(nativeIsDirectory(file), 0);
        EXPECT_EQ(nativeDelete(file), 1);
        EXPECT_EQ(nativeExists(file), 0);
    }
    expectFolderUntouched();
}
