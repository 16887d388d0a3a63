// Which lock nativeReadLine takes: its own stream's, the one msvcrt.dll's
// functions take, and no other stream's.
#include <stdio.h>

#include "file_fixture.h"

namespace {

typedef void(__cdecl *StreamLockFunc)(FILE *stream);

// msvcrt.dll's own stream lock, as every runtime function on a stream takes it.
struct RuntimeLocks {
    StreamLockFunc lock = nullptr;
    StreamLockFunc unlock = nullptr;
    RuntimeLocks()
    {
        HMODULE runtime = GetModuleHandleA("msvcrt.dll");
        lock = reinterpret_cast<StreamLockFunc>(reinterpret_cast<void *>(GetProcAddress(runtime, "_lock_file")));
        unlock = reinterpret_cast<StreamLockFunc>(reinterpret_cast<void *>(GetProcAddress(runtime, "_unlock_file")));
    }
};

struct LineRead {
    JavaHandle *file;
    std::string line;
};

DWORD WINAPI readOneLine(void *parameter)
{
    LineRead *read = static_cast<LineRead *>(parameter);
    read->line = readLine(read->file);
    return 0;
}

HANDLE startLineRead(LineRead *read) { return CreateThread(nullptr, 0, readOneLine, read, 0, nullptr); }

// A stream's slot in the runtime's table of its first streams.
ptrdiff_t indexOf(FILE *stream) { return stream - stdin; }

class ReadLineLock : public FileTest {
protected:
    void TearDown() override
    {
        for (FILE *stream : others)
            if (stream != stdin && stream != stdout && stream != stderr)
                fclose(stream);
        FileTest::TearDown();
    }
    FILE *openOther()
    {
        FILE *stream = fopen(at("other" + std::to_string(others.size())).c_str(), "w+b");
        EXPECT_NE(stream, nullptr);
        if (stream)
            others.push_back(stream);
        return stream;
    }
    std::vector<FILE *> others;
};

} // namespace

TEST_F(ReadLineLock, HoldsItsOwnStreamsLockAndNoOther)
{
    RuntimeLocks runtime;
    ASSERT_NE(runtime.lock, nullptr);
    ASSERT_NE(runtime.unlock, nullptr);
    others = {stdin, stdout, stderr};
    // Streams before the one read, so that it lands where a wrongly numbered
    // lock would be that of the stream twelve slots below it.
    while (others.size() < 40 && indexOf(others.back()) < 14 && openOther())
        ;
    JavaHandle *file = fileWith("lines.txt", "first\nsecond\n");
    ASSERT_NE(open(file), 0);
    FILE *stream = reinterpret_cast<FILE *>(static_cast<intptr_t>(javaField(file, TLFile_fileStream)));
    const ptrdiff_t index = indexOf(stream);
    for (int i = 0; i < 8; i++)
        openOther();

    // Every other stream locked by this thread: the read on another thread
    // does not wait for any of them.
    for (FILE *other : others)
        runtime.lock(other);
    LineRead first = {file, ""};
    HANDLE reader = startLineRead(&first);
    DWORD waited = WaitForSingleObject(reader, 10000);
    for (FILE *other : others)
        runtime.unlock(other);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the read of the stream at slot " << index << " waited for another stream";
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    EXPECT_EQ(first.line, "first\n");

    // Its own stream locked: the read waits until the lock is released.
    runtime.lock(stream);
    LineRead second = {file, ""};
    reader = startLineRead(&second);
    waited = WaitForSingleObject(reader, 300);
    runtime.unlock(stream);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT)) << "the read of the stream at slot " << index
                                                        << " did not take its lock";
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    EXPECT_EQ(second.line, "second\n");
}
