// A temporary folder per test, and TLFile objects on paths inside it whose
// streams are closed before the folder is removed.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_stream.h"
#include "test_support.h"

class FileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The full path of name inside the test's folder.
    std::string at(const std::string &name) const { return folder + "\\" + name; }
    // A TLFile on at(name); fileWith writes the file with content first.
    JavaHandle *fileAt(const std::string &name);
    JavaHandle *fileWith(const std::string &name, const std::string &content);
    // nativeOpen on the object, its result stored in fileStream as Java does.
    int32_t open(JavaHandle *file);
    // nativeClose, and fileStream cleared as Java does after a close.
    int32_t close(JavaHandle *file);

    std::string folder;
    std::vector<JavaHandle *> opened;
};

// What nativeRead returned for a fresh array of length bytes, and the bytes
// that came.
struct ReadResult {
    int32_t result;
    std::string bytes;
};
ReadResult readBytes(JavaHandle *file, int32_t length);
void writeBytes(JavaHandle *file, const std::string &bytes);
// nativeReadLine's result as text; "<null>" for a null handle.
std::string readLine(JavaHandle *file);

// Results of the path-taking methods as numbers, for tables that run each of
// them on the same paths: nativeOpen's stream as 1 (and closed at once), and
// nativeListDir as its count of addToList calls.
int32_t openAndClose(JavaHandle *file);
int32_t listedNames(JavaHandle *file);
