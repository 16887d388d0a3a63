// Every allocation of each operation failed in turn: the operation gives its
// failure value, calls no plug-in code it could not complete, and leaves the
// live allocations where they were; a whole plug-in life and a registration
// released as the DLL's detach releases it leave nothing behind.
//
// Strings that the stand-in interpreter returns as std::string are made by
// its own allocator and would be freed by the counted one, so results are
// read here with the interpreter's C functions instead.
#include "robustness_fixture.h"

#include <string.h>

#include <set>
#include <utility>

#include "discovery/plugin_registry.h"
#include "files/directory_listing.h"
#include "files/file_queries.h"
#include "files/file_stream.h"
#include "hosting/plugin_window.h"
#include "module_folders.h"
#include "streams/streams.h"

namespace {

const char AddToListSignature[] = "(Ljava/lang/String;)V";

// The text of a Java string, or "<null>"; made with the counted allocator.
std::string textOf(JavaHandle *string)
{
    if (!string)
        return "<null>";
    std::vector<char> buffer(static_cast<size_t>(javaStringLength(string)) + 1);
    javaString2CString(string, buffer.data(), static_cast<int32_t>(buffer.size()));
    return std::string(buffer.data(), buffer.size() - 1);
}

class AllocationFailures : public RunningInstance {};

// Counted by addToList; a plain global, so that the registered method
// captures nothing that would need the allocator.
int32_t listedEntries = 0;

} // namespace

TEST_F(AllocationFailures, RegistrationKeepsWholePairsAndLookupFailsToNull)
{
    std::string dir = folderWith({{"mime_three", "npone.dll"}, {"mime_three", "nptwo.dll"}});
    JavaHandle *directories = javaNewStringArray({dir.c_str()});
    nativeRegisterPlugins(nullptr, directories);
    // Two modules of three types: the sixth pair makes the list of ten grow.
    std::vector<std::string> full = pluginListItems();
    ASSERT_EQ(full.size(), 12u);
    std::set<std::pair<std::string, std::string>> known;
    for (size_t slot = 0; slot < full.size(); slot += 2)
        known.insert({full[slot], full[slot + 1]});
    releasePluginList();

    failEachAllocation(
        "nativeRegisterPlugins", [] {},
        [&] {
            nativeRegisterPlugins(nullptr, directories);
            return 0;
        },
        [&](int32_t nth, bool hit, int) {
            std::vector<std::string> items = pluginListItems();
            EXPECT_EQ(items.size() % 2, 0u) << "allocation " << nth;
            for (size_t slot = 0; slot + 1 < items.size(); slot += 2) {
                EXPECT_EQ(known.count({items[slot], items[slot + 1]}), 1u)
                    << "allocation " << nth << ": " << items[slot] << " | " << items[slot + 1];
            }
            if (!hit) {
                EXPECT_EQ(items, full);
            }
            releasePluginList(); // what the DLL's detach does
        });

    nativeRegisterPlugins(nullptr, directories);
    JavaHandle *type = javaNewString("application/x-b");
    failEachAllocation(
        "nativeFindPlugin", [] {}, [&] { return nativeFindPlugin(nullptr, type); },
        [&](int32_t nth, bool hit, JavaHandle *found) {
            EXPECT_EQ(textOf(found), hit ? "<null>" : full[0]) << "allocation " << nth;
        });
    releasePluginList();
    removeTree(dir);
}

TEST_F(AllocationFailures, InitStartAndWindowFailWithoutCallingWhatTheyCouldNotPrepare)
{
    JavaHandle *object = newEmbed("application/x-tljv-recorder", {"src", "width"}, {"a.rec", "10"});
    JavaHandle *path = javaNewString(recorderPath("nprecord.dll").c_str());
    failEachAllocation(
        "nativeInitPlugin", [&] { setJavaField(object, TLPlugin_nativeRecord, 0); },
        [&] { return nativeInitPlugin(object, path, 0); },
        [&](int32_t nth, bool hit, int32_t initialised) {
            EXPECT_EQ(initialised, hit ? 0 : 1) << "allocation " << nth;
            nativeDisposePlugin(object, 0); // releases whatever a failed init attached
        });

    setJavaField(object, TLPlugin_nativeRecord, 0);
    int32_t beforeInit = liveAllocations();
    ASSERT_TRUE(init(object));
    failEachAllocation(
        "nativeStartPlugin", [&] { recorder.reset(); }, [&] { return nativeStartPlugin(object); },
        [&](int32_t nth, bool hit, int32_t started) {
            EXPECT_EQ(started, hit ? 0 : 1) << "allocation " << nth;
            EXPECT_EQ(recorderCallsOf(recorder.state, REC_NEW).size(), hit ? 0u : 1u) << "allocation " << nth;
        });
    // Started again and again after failed starts, it still leaves nothing
    // behind once disposed of.
    nativeDisposePlugin(object, 0);
    EXPECT_EQ(liveAllocations(), beforeInit);

    // A fresh instance each run, disposed of again, since a window once set
    // stays with its record.
    JavaHandle *windowed = nullptr;
    PeerChain windowChain;
    failEachAllocation(
        "nativeSetWindow",
        [&] {
            windowed = startRecorder();
            ASSERT_NE(windowed, nullptr);
            attachPeer(windowed, &windowChain, host);
            setJavaField(windowed, TLPlugin_width, 120);
            setJavaField(windowed, TLPlugin_height, 80);
            recorder.reset();
        },
        [&] { return nativeSetWindow(windowed); },
        [&](int32_t nth, bool hit, int32_t set) {
            EXPECT_EQ(set, hit ? 0 : 1) << "allocation " << nth;
            EXPECT_EQ(nativeWindowCheck(windowed), set) << "allocation " << nth;
            EXPECT_EQ(recorderCallsOf(recorder.state, REC_SET_WINDOW).size(), hit ? 0u : 1u) << "allocation " << nth;
            nativeDisposePlugin(windowed, 0);
        });
}

TEST_F(AllocationFailures, EachStreamMethodGivesItsFailureValue)
{
    JavaHandle *url = javaNewString("http://example.test/stream");
    JavaHandle *mimeType = javaNewString("application/x-data");
    JavaHandle *fileName = javaNewString("C:\\cache\\stream.bin");
    JavaHandle *data = javaNewByteArray(8, "abcdefgh");
    int32_t stream = 0;
    auto open = [&] {
        recorder.reset();
        stream = openStream();
        ASSERT_NE(stream, 0);
    };
    auto end = [&] { nativeDestroyStream(streamObject, plugin, stream, 1); };

    failEachAllocation(
        "nativeNewStream", [&] { recorder.reset(); },
        [&] { return nativeNewStream(streamObject, plugin, url, mimeType, 0, 8, 0); },
        [&](int32_t nth, bool hit, int32_t opened) {
            EXPECT_EQ(opened == 0, hit) << "allocation " << nth;
            EXPECT_EQ(recorderCallsOf(recorder.state, REC_NEW_STREAM).size(), hit ? 0u : 1u) << "allocation " << nth;
            if (opened)
                nativeDestroyStream(streamObject, plugin, opened, 1);
        });

    // Methods that allocate nothing: one run each, with the plug-in's answer.
    struct Case {
        const char *name;
        std::function<int32_t()> call;
        int32_t answer;
    } plain[] = {
        {"nativeWriteReady", [&] { return nativeWriteReady(streamObject, plugin, stream); }, 0x0FFFFFFF},
        {"nativeWrite", [&] { return nativeWrite(streamObject, plugin, stream, data, 0, 8); }, 8},
        {"nativeStreamStatus", [&] { return nativeStreamStatus(streamObject, plugin, stream); }, 0},
        {"nativeGetStreamType", [&] { return nativeGetStreamType(streamObject, plugin, stream); }, NP_NORMAL},
    };
    for (const Case &c : plain) {
        failEachAllocation(
            c.name, open, c.call, [&](int32_t nth, bool hit, int32_t answer) {
                EXPECT_FALSE(hit) << c.name << " allocated";
                EXPECT_EQ(answer, c.answer) << c.name << ", allocation " << nth;
                end();
            });
    }
    failEachAllocation(
        "nativeDestroyStream", open, [&] { return nativeDestroyStream(streamObject, plugin, stream, 1); },
        [&](int32_t, bool hit, int32_t destroyed) {
            EXPECT_FALSE(hit) << "nativeDestroyStream allocated";
            EXPECT_EQ(destroyed, 1);
        });

    // A name that cannot be copied still reaches the plug-in, as no name.
    failEachAllocation(
        "nativeStreamAsFile", open, [&] { return nativeStreamAsFile(streamObject, plugin, stream, fileName, 1); },
        [&](int32_t nth, bool hit, int32_t handed) {
            EXPECT_EQ(handed, 1) << "allocation " << nth;
            std::vector<const RecorderCall *> calls = recorderCallsOf(recorder.state, REC_AS_FILE);
            ASSERT_EQ(calls.size(), 1u) << "allocation " << nth;
            EXPECT_EQ(calls[0]->fileName, hit ? RecordedText() : RecordedText("C:\\cache\\stream.bin"))
                << "allocation " << nth;
            end();
        });

    failEachAllocation(
        "nativeNotify", [&] { recorder.reset(); }, [&] { return nativeNotify(streamObject, plugin, 0, url, 7); },
        [&](int32_t nth, bool hit, int32_t notified) {
            EXPECT_EQ(notified, hit ? 0 : 1) << "allocation " << nth;
            EXPECT_EQ(recorderCallsOf(recorder.state, REC_URL_NOTIFY).size(), hit ? 0u : 1u) << "allocation " << nth;
        });
}

TEST_F(AllocationFailures, LineReadingLosesNoBytes)
{
    // Long enough to need a heap buffer and to grow it.
    std::string folder = makeTempFolder("tljv-robust-lines");
    std::string line = std::string(3000, 'x') + "\n";
    writeFile(folder + "\\lines.txt", line + "tail");
    JavaHandle *file = newTLFile((folder + "\\lines.txt").c_str());
    failEachAllocation(
        "nativeReadLine", [&] { setJavaField(file, TLFile_fileStream, nativeOpen(file)); },
        [&] { return nativeReadLine(file); },
        [&](int32_t nth, bool, JavaHandle *read) {
            ASSERT_NE(read, nullptr) << "allocation " << nth;
            std::string got = textOf(read);
            // A buffer that cannot be had or grown ends the line early; the
            // rest of it comes with the next calls, nothing lost or repeated.
            int32_t calls = 1;
            while ((got.empty() || got.back() != '\n') && got.size() < line.size() && calls++ < 10)
                got += textOf(nativeReadLine(file));
            EXPECT_TRUE(got == line) << "allocation " << nth << ": " << got.size() << " bytes of the line came back";
            EXPECT_EQ(textOf(nativeReadLine(file)), "tail") << "allocation " << nth;
            EXPECT_EQ(nativeClose(file), 1);
        });
    removeTree(folder);
}

TEST_F(AllocationFailures, PathConversionsFailToFalseAndZeroAndChangeNothing)
{
    std::string folder = makeTempFolder("tljv-robust-paths");
    std::string filePath = folder + "\\file.bin";
    std::string newDir = folder + "\\made";
    writeFile(filePath, "12345");
    JavaHandle *file = newTLFile(filePath.c_str());
    JavaHandle *dir = newTLFile(folder.c_str());
    JavaHandle *made = newTLFile(newDir.c_str());
    javaRegisterMethod(dir, "addToList", AddToListSignature, [](JavaHandle *, const std::vector<int32_t> &) {
        listedEntries++;
        return 0;
    });

    struct Case {
        const char *name;
        std::function<int32_t()> call;
        std::function<void()> prepare;
        // What the file system holds after a run that failed.
        std::function<bool()> unchanged;
    } cases[] = {
        {"nativeExists", [&] { return nativeExists(file); }, [] {}, [] { return true; }},
        {"nativeIsDirectory", [&] { return nativeIsDirectory(dir); }, [] {}, [] { return true; }},
        {"nativeLastModified", [&] { return nativeLastModified(file); }, [] {}, [] { return true; }},
        {"nativeGetFileLength", [&] { return nativeGetFileLength(file) == 5; }, [] {}, [] { return true; }},
        {"nativeDelete", [&] { return nativeDelete(file); }, [&] { writeFile(filePath, "12345"); },
         [&] { return GetFileAttributesA(filePath.c_str()) != INVALID_FILE_ATTRIBUTES; }},
        {"nativeMkdir", [&] { return nativeMkdir(made); }, [&] { RemoveDirectoryA(newDir.c_str()); },
         [&] { return GetFileAttributesA(newDir.c_str()) == INVALID_FILE_ATTRIBUTES; }},
        {"nativeListDir",
         [&] {
             nativeListDir(dir);
             return listedEntries;
         },
         [] { listedEntries = 0; }, [] { return true; }},
        {"nativeOpen",
         [&] {
             int32_t stream = nativeOpen(file);
             setJavaField(file, TLFile_fileStream, stream);
             return stream;
         },
         [&] { writeFile(filePath, "12345"); },
         [&] { return readFile(filePath) == "12345"; }},
    };
    for (const Case &c : cases) {
        failEachAllocation(c.name, c.prepare, c.call, [&](int32_t nth, bool hit, int32_t result) {
            if (hit) {
                EXPECT_EQ(result, 0) << c.name << ", allocation " << nth;
                EXPECT_TRUE(c.unchanged()) << c.name << ", allocation " << nth;
            } else {
                EXPECT_NE(result, 0) << c.name;
            }
            if (javaField(file, TLFile_fileStream)) {
                EXPECT_EQ(nativeClose(file), 1);
                setJavaField(file, TLFile_fileStream, 0);
            }
        });
    }
    removeTree(folder);
}

TEST_F(AllocationFailures, WholeLifeAndRegistrationReturnTheLiveCountToItsStart)
{
    std::string dir = folderWith({{"mime_three", "nprecorded.dll"}});
    JavaHandle *directories = javaNewStringArray({dir.c_str()});
    JavaHandle *object = newEmbed("application/x-tljv-recorder", {"src"}, {"a.rec"});
    attachPeer(object, &chain, host);
    setJavaField(object, TLPlugin_width, 64);
    setJavaField(object, TLPlugin_height, 48);
    JavaHandle *data = javaNewByteArray(4, "data");
    JavaHandle *url = javaNewString("http://example.test/life");
    JavaHandle *mimeType = javaNewString("application/x-data");
    JavaHandle *fileName = javaNewString("C:\\cache\\life.bin");
    recorder.state->control.savedData = std::string("saved bytes");

    int32_t start = liveAllocations();
    nativeRegisterPlugins(nullptr, directories);
    EXPECT_EQ(pointerListCount(PluginList), 6);
    ASSERT_TRUE(init(object));
    ASSERT_TRUE(nativeStartPlugin(object));
    ASSERT_TRUE(nativeSetWindow(object));
    setJavaField(object, TLPlugin_width, 65); // a second description replaces the first
    ASSERT_TRUE(nativeSetWindow(object));
    for (int i = 0; i < 3; i++) {
        int32_t stream = nativeNewStream(streamObject, object, url, mimeType, 0, 4, i);
        ASSERT_NE(stream, 0);
        EXPECT_GT(nativeWriteReady(streamObject, object, stream), 0);
        EXPECT_EQ(nativeWrite(streamObject, object, stream, data, 0, 4), 4);
        EXPECT_EQ(nativeStreamAsFile(streamObject, object, stream, fileName, 1), 1);
        EXPECT_EQ(nativeStreamAsFile(streamObject, object, stream, fileName, 1), 1);
        EXPECT_EQ(nativeDestroyStream(streamObject, object, stream, i % 2), 1);
        EXPECT_EQ(nativeNotify(streamObject, object, 0, url, i), 1);
    }
    nativeDisposePlugin(object, 0);
    EXPECT_EQ(recorderCallsOf(recorder.state, REC_DESTROY).size(), 1u);
    releasePluginList();
    EXPECT_EQ(liveAllocations(), start);
    removeTree(dir);
}
