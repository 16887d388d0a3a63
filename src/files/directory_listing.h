// The listing of a TLFile's directory for Java.
#pragma once
#include "binding/java_runtime.h"

// Calls the object's addToList once per entry the search returns, "." and ".."
// included; calls nothing when the path cannot be converted, is refused
// (filePathOf: empty, holding a NUL, too long, or a device) or cannot be searched.
void nativeListDir(JavaHandle *self);
