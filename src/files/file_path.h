// The path a TLFile names, as the platform's ANSI file functions take it.
#pragma once
#include "binding/java_runtime.h"

// The object's filePath as a native string for the caller to free, or null
// when it is absent, cannot be converted, or does not fit in MAX_PATH with
// its terminating zero.
char *filePathOf(JavaHandle *self);
