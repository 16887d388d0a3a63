// The one conversion of a TLFile's path for every method that takes it.
#include "files/file_path.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "binding/conversions.h"
#include "binding/java_classes.h"

/* filePathOf */
char *filePathOf(JavaHandle *self)
{
    char *path = nativeStringFromJava(javaObjectField(self, TLFile_filePath));
    // Beyond MAX_PATH the ANSI functions do not agree on what the path names:
    // GetFileAttributesA reports nothing there while fopen still opens the
    // file, so an existing file would be taken for a missing one and
    // truncated. Such a path is refused by every method alike.
    if (path && strlen(path) >= MAX_PATH) {
        free(path);
        return nullptr;
    }
    return path;
}
