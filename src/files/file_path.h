// The path a TLFile names, as the platform's ANSI file functions take it.
#pragma once
#include "binding/java_runtime.h"

// The object's filePath as a native string for the caller to free, or null
// when it is absent, cannot be converted, is empty, holds a U+0000, does not
// fit in MAX_PATH with its terminating zero, or reaches a device: a path in the "\\.\", "\\?\" or
// "\??\" namespace, or one whose last component is a DOS device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9 and their superscript forms, CONIN$, CONOUT$;
// in any case, with any extension). The check is made on the string and the
// current folder only; nothing is opened.
char *filePathOf(JavaHandle *self);
