// Placeholder until file queries land: every operation fails.
#include "files/file_queries.h"

int32_t nativeExists(JavaHandle *) { return 0; }
int32_t nativeIsDirectory(JavaHandle *) { return 0; }
int32_t nativeDelete(JavaHandle *) { return 0; }
int32_t nativeMkdir(JavaHandle *) { return 0; }
int32_t nativeLastModified(JavaHandle *) { return 0; }
int32_t nativeGetFileLength(JavaHandle *) { return 0; }
void nativeListDir(JavaHandle *) {}
