// The temporary folder and the TLFile helpers of the file tests.
#include "file_fixture.h"

#include <stdio.h>

#include "files/directory_listing.h"

void FileTest::SetUp()
{
    folder = makeTempFolder("files");
    javaClearCalls();
}

void FileTest::TearDown()
{
    for (JavaHandle *file : opened)
        if (javaField(file, TLFile_fileStream))
            nativeClose(file);
    removeTree(folder);
    javaReleaseAll();
}

JavaHandle *FileTest::fileAt(const std::string &name) { return newTLFile(at(name).c_str()); }

JavaHandle *FileTest::fileWith(const std::string &name, const std::string &content)
{
    writeFile(at(name), content);
    return fileAt(name);
}

int32_t FileTest::open(JavaHandle *file)
{
    int32_t stream = nativeOpen(file);
    setJavaField(file, TLFile_fileStream, stream);
    opened.push_back(file);
    return stream;
}

int32_t FileTest::close(JavaHandle *file)
{
    int32_t closed = nativeClose(file);
    setJavaField(file, TLFile_fileStream, 0);
    return closed;
}

ReadResult readBytes(JavaHandle *file, int32_t length)
{
    JavaHandle *array = javaNewByteArray(length);
    int32_t result = nativeRead(file, array, 0, length);
    std::string bytes;
    if (result > 0)
        bytes.assign(static_cast<char *>(javaArrayBody(array)), result);
    return {result, bytes};
}

void writeBytes(JavaHandle *file, const std::string &bytes)
{
    JavaHandle *array = javaNewByteArray(static_cast<int32_t>(bytes.size()), bytes.data());
    nativeWrite(file, array, 0, static_cast<int32_t>(bytes.size()));
}

std::string readLine(JavaHandle *file)
{
    JavaHandle *line = nativeReadLine(file);
    return line ? javaStringText(line) : "<null>";
}

int32_t openAndClose(JavaHandle *file)
{
    int32_t stream = nativeOpen(file);
    if (stream)
        fclose(reinterpret_cast<FILE *>(static_cast<intptr_t>(stream)));
    return stream != 0;
}

int32_t listedNames(JavaHandle *file)
{
    javaClearCalls();
    nativeListDir(file);
    return static_cast<int32_t>(javaCalls().size());
}
