// Placeholder until file input and output land: every operation fails.
#include "files/file_stream.h"

int32_t nativeOpen(JavaHandle *) { return 0; }
int32_t nativeRead(JavaHandle *, JavaHandle *, int32_t, int32_t) { return -1; }
JavaHandle *nativeReadLine(JavaHandle *) { return nullptr; }
void nativeWrite(JavaHandle *, JavaHandle *, int32_t, int32_t) {}
int32_t nativeClose(JavaHandle *) { return 0; }
