// Java strings and string arrays to native strings and back.
#include "binding/conversions.h"

#include <stdlib.h>
#include <string.h>

/* nativeStringFromJava */
char *nativeStringFromJava(JavaHandle *string)
{
    // Callers pass Java's String arguments unchecked; every one of them
    // treats a null result as failure, so a null handle gives null.
    if (!string)
        return nullptr;
    int32_t length = javaStringLength(string);
    if (length < 0)
        return nullptr;
    char *buffer = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (!buffer)
        return nullptr;
    javaString2CString(string, buffer, length + 1);
    return buffer;
}

/* nativeStringArrayFromJava */
char **nativeStringArrayFromJava(JavaHandle *array)
{
    if (!array)
        return nullptr;
    uint32_t count = javaArrayLength(array);
    JavaHandle **elements = static_cast<JavaHandle **>(javaArrayBody(array));
    // An empty array still gets a real allocation, so that it is told
    // apart from failure.
    char **strings = static_cast<char **>(malloc(count ? count * sizeof(char *) : 1));
    if (!strings)
        return nullptr;
    for (uint32_t i = 0; i < count; i++)
        strings[i] = nativeStringFromJava(elements[i]);
    return strings;
}

/* freeNativeStringArray */
void freeNativeStringArray(int32_t count, char **array)
{
    if (!array)
        return;
    for (int32_t i = 0; i < count; i++)
        free(array[i]);
    free(array);
}

/* javaStringFromNative */
JavaHandle *javaStringFromNative(const char *text)
{
    // Where a string may be absent the callers pass a null handle instead;
    // a null pointer reaching here gets a null handle rather than a crash.
    if (!text)
        return nullptr;
    return makeJavaString(text, static_cast<int32_t>(strlen(text)));
}
