// File input and output for Java: one buffered stream per TLFile object.
#pragma once
#include <stdint.h>

#include "binding/java_runtime.h"

// Word positions in a TLFile object's instance data.
enum TLFileField { TLFile_filePath = 1, TLFile_fileStream = 3 };

int32_t nativeOpen(JavaHandle *self);
int32_t nativeRead(JavaHandle *self, JavaHandle *buffer, int32_t offset, int32_t length);
JavaHandle *nativeReadLine(JavaHandle *self);
void nativeWrite(JavaHandle *self, JavaHandle *buffer, int32_t offset, int32_t length);
int32_t nativeClose(JavaHandle *self);
