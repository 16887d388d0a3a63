// Conversions between Java strings and native strings, and the one way in
// which native code calls a Java method.
#pragma once
#include "binding/java_runtime.h"

// A new zero-terminated copy of a Java string, owned by the caller and
// released with free; null for a null handle or when memory runs out.
char *nativeStringFromJava(JavaHandle *string);

// A new array holding a native copy of every element of a String[] (a
// failed element stays null); null for a null handle or when memory runs out.
char **nativeStringArrayFromJava(JavaHandle *array);
void freeNativeStringArray(int32_t count, char **array);

// A new Java string holding the bytes of text; text stays the caller's.
JavaHandle *javaStringFromNative(const char *text);

// Calls a Java method of object with the first count words of block as its
// arguments; -1 without calling anything when count is above 5.
int32_t callJavaMethod(JavaHandle *object, const char *name, const char *signature,
                       const int32_t *block, int32_t count);
