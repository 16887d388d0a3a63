// File queries for Java, on the path a TLFile names. Each answers 0 when the
// path cannot be converted or is refused (filePathOf: empty, holding a NUL,
// too long, or a device).
#pragma once
#include <stdint.h>

#include "binding/java_runtime.h"

// 1 when the path exists, as a file or a directory; else 0.
int32_t nativeExists(JavaHandle *self);
// 1 when the path exists and is a directory; else 0.
int32_t nativeIsDirectory(JavaHandle *self);
// 1 when the file was deleted; 0 for a directory, a missing file or a refusal.
int32_t nativeDelete(JavaHandle *self);
// 1 when the directory was created; 0 when it exists, its parent is missing or it is refused.
int32_t nativeMkdir(JavaHandle *self);
// The low 32 bits of the last-write time; 0 when the file cannot be opened for reading
// beside other readers (missing, a directory, held open for writing) or queried.
int32_t nativeLastModified(JavaHandle *self);
// The low 32 bits of the file's size; 0 on the same failures as nativeLastModified.
int32_t nativeGetFileLength(JavaHandle *self);
