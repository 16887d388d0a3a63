// The listing of a TLFile's directory, handed to Java one name at a time
// through the object's own addToList method.
#include "files/directory_listing.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "binding/conversions.h"
#include "files/file_path.h"

// Writes the search pattern for every entry of path into pattern, which
// holds MAX_PATH bytes; false when the pattern would not fit, as the ANSI
// search functions take no longer one.
static bool buildPattern(const char *path, char *pattern)
{
    size_t length = strlen(path);
    const char *wildcard = length > 0 && path[length - 1] == '\\' ? "*.*" : "\\*.*";
    if (length + strlen(wildcard) + 1 > MAX_PATH)
        return false;
    memcpy(pattern, path, length);
    strcpy(pattern + length, wildcard);
    return true;
}

/* TLFile.nativeListDir */
void nativeListDir(JavaHandle *self)
{
    char *path = filePathOf(self);
    if (!path)
        return;
    char pattern[MAX_PATH];
    bool built = buildPattern(path, pattern);
    free(path);
    if (!built)
        return;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // Whatever addToList does, a Java exception included, the listing
        // goes on with the next entry.
        int32_t name = wordFromPointer(javaStringFromNative(entry.cFileName));
        callJavaMethod(self, "addToList", "(Ljava/lang/String;)V", &name, 1);
    } while (FindNextFileA(search, &entry));
    // Closing a search that only read has no outcome worth acting on.
    FindClose(search);
}
