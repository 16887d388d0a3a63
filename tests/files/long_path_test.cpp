// Paths that do not fit in MAX_PATH: every TLFile method that takes a path
// refuses them, so nothing is created, changed or truncated.
#include "file_fixture.h"
#include "files/file_queries.h"

namespace {

// One method's result as a number (openAndClose, listedNames).
typedef int32_t (*PathMethod)(JavaHandle *file);

// What each method gives within the limit; beyond it every one gives 0.
struct MethodCase {
    const char *name;
    PathMethod method;
    int32_t onExisting, onMissing;
    bool deletesExisting, makesMissing;
};
const MethodCase MethodCases[] = {
    {"nativeOpen", openAndClose, 1, 1, false, true},
    {"nativeExists", nativeExists, 1, 0, false, false},
    {"nativeIsDirectory", nativeIsDirectory, 0, 0, false, false},
    {"nativeDelete", nativeDelete, 1, 0, true, false},
    {"nativeMkdir", nativeMkdir, 0, 1, false, true},
    {"nativeLastModified", [](JavaHandle *file) { return nativeLastModified(file) != 0 ? 1 : 0; }, 1, 0, false,
     false},
    {"nativeGetFileLength", nativeGetFileLength, 26, 0, false, false},
    // A file is no directory to list, at any length.
    {"nativeListDir", listedNames, 0, 0, false, false},
};

const char Content[] = "abcdefghijklmnopqrstuvwxyz";

// name inside folder, reached through "." components so that the whole
// path has exactly length characters.
std::string padded(const std::string &folder, const std::string &name, size_t length)
{
    std::string path = folder + "\\";
    while (path.size() + name.size() + 2 <= length)
        path += ".\\";
    if (path.size() + name.size() < length)
        path += "\\"; // one doubled separator makes the odd lengths
    return path + name;
}

bool present(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class LongPath : public FileTest {};

} // namespace

TEST_F(LongPath, EveryMethodRefusesAPathBeyondMaxPathAndChangesNothing)
{
    const std::string existing = at("existing.txt");
    const std::string missing = at("missing.txt");
    for (const MethodCase &c : MethodCases) {
        for (size_t length : {259u, 260u, 261u, 265u, 300u}) {
            bool within = length < MAX_PATH;
            for (bool onExisting : {true, false}) {
                std::string path = padded(folder, onExisting ? "existing.txt" : "missing.txt", length);
                SCOPED_TRACE(std::string(c.name) + (onExisting ? " on an existing file, " : " on a missing one, ") +
                             std::to_string(length) + " characters");
                ASSERT_EQ(path.size(), length);
                writeFile(existing, Content);
                int32_t want = !within ? 0 : onExisting ? c.onExisting : c.onMissing;
                EXPECT_EQ(c.method(newTLFile(path.c_str())), want);
                if (within && onExisting && c.deletesExisting) {
                    EXPECT_FALSE(present(existing));
                } else {
                    EXPECT_EQ(readFile(existing), Content);
                }
                EXPECT_EQ(present(missing), within && !onExisting && c.makesMissing);
                DeleteFileA(missing.c_str());
                RemoveDirectoryA(missing.c_str());
            }
        }
    }
}
