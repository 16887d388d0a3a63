// The Java interpreter as the library sees it: the layout of its handles and
// the four interpreter functions that javai.dll exports.
#pragma once
#include <stdint.h>

// An object handle's first word points to the object's instance data, a run
// of 32-bit field words. An array handle's first word points to the array
// body and its second word holds the element count shifted left by 5.
struct JavaHandle {
    void *body;
    uint32_t lengthWord;
};

inline int32_t *javaFields(JavaHandle *object) { return static_cast<int32_t *>(object->body); }
inline int32_t javaField(JavaHandle *object, int word) { return javaFields(object)[word]; }
inline void setJavaField(JavaHandle *object, int word, int32_t value) { javaFields(object)[word] = value; }
inline JavaHandle *javaObjectField(JavaHandle *object, int word)
{
    return reinterpret_cast<JavaHandle *>(static_cast<intptr_t>(javaField(object, word)));
}
inline uint32_t javaArrayLength(JavaHandle *array) { return array->lengthWord >> 5; }
inline void *javaArrayBody(JavaHandle *array) { return array->body; }

// Handles travel through argument slots and int fields as plain 32-bit words.
inline JavaHandle *handleFromWord(int32_t word) { return reinterpret_cast<JavaHandle *>(static_cast<intptr_t>(word)); }
inline int32_t wordFromPointer(const void *pointer) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(pointer)); }

static_assert(sizeof(void *) == 4, "the interpreter's handles and slots are 32-bit words");

extern "C" {
// Runs an instance method of the object on the calling thread, with one
// 32-bit word per parameter of the signature after it.
int32_t execute_java_dynamic_method(void *environment, JavaHandle *object, const char *name,
                                    const char *signature, ...);
JavaHandle *makeJavaString(const char *bytes, int32_t count);
int32_t javaStringLength(JavaHandle *string);
char *javaString2CString(JavaHandle *string, char *buffer, int32_t size);
}
