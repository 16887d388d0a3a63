// File input and output for Java: one buffered stream per TLFile object.
#pragma once
#include <stdint.h>

#include "binding/java_classes.h"
#include "binding/java_runtime.h"

// The stream's address for fileStream, the file kept or created empty; 0 when the
// path cannot be converted, is refused (filePathOf: empty, holding a NUL, too
// long, or a device), or the file cannot be opened or created.
int32_t nativeOpen(JavaHandle *self);
// The bytes read into buffer at offset; -1 with no stream and at the end of the file,
// 0 when none were read otherwise (an error, length 0, a range outside the array).
int32_t nativeRead(JavaHandle *self, JavaHandle *buffer, int32_t offset, int32_t length);
// The next line with its line end; the empty string at the end of the file and with no
// stream; null only when the Java string cannot be made. A line longer than 1014 bytes
// that memory runs out for comes back cut short, and the rest of it with the next call.
JavaHandle *nativeReadLine(JavaHandle *self);
// Writes and flushes the bytes at offset; nothing with no stream or a range outside the
// array. Nothing is reported.
void nativeWrite(JavaHandle *self, JavaHandle *buffer, int32_t offset, int32_t length);
// 1 when the stream closed without error; 0 with no stream or when fclose fails (the
// stream is released either way).
int32_t nativeClose(JavaHandle *self);
