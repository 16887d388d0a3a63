// File queries and directory listing for Java, on the path a TLFile names.
#pragma once
#include <stdint.h>

#include "binding/java_runtime.h"

int32_t nativeExists(JavaHandle *self);
int32_t nativeIsDirectory(JavaHandle *self);
int32_t nativeDelete(JavaHandle *self);
int32_t nativeMkdir(JavaHandle *self);
int32_t nativeLastModified(JavaHandle *self);
int32_t nativeGetFileLength(JavaHandle *self);
void nativeListDir(JavaHandle *self);
