// The stand-in Java interpreter's API for the Java side of tests, the demo
// host and the benchmark: objects with field words, 8-bit strings, String[]
// and byte[] arrays, and Java methods registered as callbacks.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#ifdef JAVAI_BUILDING
#define JAVAI_API __declspec(dllexport)
#else
#define JAVAI_API __declspec(dllimport)
#endif

// A handle to a Java object or array. What it points to is the interpreter's
// own business (javai.cpp); the native library reads it as the interpreter of
// this generation lays it out, and the tests check that it does.
struct JavaHandle;

// The four interpreter functions the native library imports, declared here
// as the interpreter exports them.
extern "C" {
JAVAI_API int32_t execute_java_dynamic_method(void *environment, JavaHandle *object, const char *name,
                                              const char *signature, ...);
JAVAI_API JavaHandle *makeJavaString(const char *bytes, int32_t count);
JAVAI_API int32_t javaStringLength(JavaHandle *string);
JAVAI_API char *javaString2CString(JavaHandle *string, char *buffer, int32_t size);
}

// A Java method: receives the object it was called on and one word per
// parameter of its signature; its result goes back to the caller.
typedef std::function<int32_t(JavaHandle *self, const std::vector<int32_t> &args)> JavaMethod;

// One call that reached execute_java_dynamic_method.
struct JavaCall {
    JavaHandle *object;
    std::string name;
    std::string signature;
    std::vector<int32_t> args;
    DWORD thread;
    bool registered; // false when no method was registered for it (it returned 0)
};

// An object whose instance data is fieldWords zeroed 32-bit words.
JAVAI_API JavaHandle *javaNewObject(int32_t fieldWords);
// Field word number word of an object's instance data, word 0 first.
JAVAI_API int32_t javaGetField(JavaHandle *object, int32_t word);
JAVAI_API void javaSetField(JavaHandle *object, int32_t word, int32_t value);
// A String holding the bytes of text (8-bit characters); null for null text.
JAVAI_API JavaHandle *javaNewString(const char *text);
JAVAI_API JavaHandle *javaNewStringOfBytes(const char *bytes, int32_t count);
// A String[] whose elements are new strings; a null entry gives a null element.
JAVAI_API JavaHandle *javaNewStringArray(const std::vector<const char *> &items);
// A byte[] of count bytes, copied from bytes when given, else zeroed.
JAVAI_API JavaHandle *javaNewByteArray(int32_t count, const void *bytes = nullptr);
JAVAI_API bool javaIsString(JavaHandle *handle);

// Routes calls of (object, name, signature) to method; a later registration
// of the same triple replaces the earlier one.
JAVAI_API void javaRegisterMethod(JavaHandle *object, const char *name, const char *signature, JavaMethod method);
JAVAI_API void javaUnregisterMethods(JavaHandle *object);
// Every call so far, in order, and forgetting them.
JAVAI_API std::vector<JavaCall> javaCalls();
JAVAI_API void javaClearCalls();

// A Java exception raised by a method on the calling thread; the interpreter
// only keeps it pending, as the native side never looks.
JAVAI_API void javaThrow(const char *exceptionClass);
JAVAI_API std::string javaPendingException();
JAVAI_API void javaClearException();

// While on, makeJavaString makes each string as one block, a malloc and a
// memcpy of its bytes, that the interpreter does not keep: the caller gives
// it back with javaReleasePlainString. The benchmark makes its strings so on
// both sides of a comparison, so that string making costs what it costs a
// real interpreter and not the bookkeeping of this one. Off at the start;
// not for use while another thread makes strings.
JAVAI_API void javaPlainStrings(bool on);
JAVAI_API void javaReleasePlainString(JavaHandle *string);

// Releases every object made so far, and every registration; the number of
// objects alive.
JAVAI_API void javaReleaseAll();
JAVAI_API int32_t javaLiveObjects();

// The characters of a String; empty for a null handle. Inline, so that the
// std::string is made by the caller's allocator: a test program that counts
// its allocations then sees this one both made and released.
inline std::string javaStringText(JavaHandle *string)
{
    if (!string)
        return std::string();
    std::string text(static_cast<size_t>(javaStringLength(string)), '\0');
    javaString2CString(string, &text[0], static_cast<int32_t>(text.size()) + 1);
    return text;
}
