// A stand-in for the JDK 1.0 Java interpreter: its handle layout, its four
// interpreter functions, and a registry of Java methods that tests provide as
// callbacks. The layout is written here from what that interpreter does, not
// taken from the native library, so that a library that reads it wrongly
// fails its tests.
#define JAVAI_BUILDING
#include "javai.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <tuple>

// A handle is a block of two words. For an object, word 0 points to the
// instance data, one 32-bit word per field; word 1 is unused. For an array,
// word 0 points to the body (the elements one after another) and word 1
// holds the element count shifted left by 5, with a type code below it.
struct JavaHandle {
    void *body;
    uint32_t lengthWord;
};
static_assert(sizeof(JavaHandle) == 8, "a handle is two 32-bit words");

namespace {

const int LengthShift = 5;

// Type codes kept in the low five bits of an array's length word, as the
// interpreter does; the native side must ignore them.
const uint32_t ArrayOfObjects = 2;
const uint32_t ArrayOfBytes = 8;

// A string's instance data: its length, then its bytes and a zero.
struct StringBody {
    int32_t length;
    char bytes[1];
};

typedef std::tuple<JavaHandle *, std::string, std::string> MethodKey;

struct Interpreter {
    std::recursive_mutex lock;
    std::set<JavaHandle *> objects;
    std::set<JavaHandle *> strings;
    std::map<MethodKey, JavaMethod> methods;
    std::vector<JavaCall> calls;
};

Interpreter &interpreter()
{
    static Interpreter *instance = new Interpreter;
    return *instance;
}

thread_local std::string pendingException;

bool plainStrings = false;

JavaHandle *track(JavaHandle *handle, bool isString)
{
    Interpreter &vm = interpreter();
    std::lock_guard<std::recursive_mutex> guard(vm.lock);
    vm.objects.insert(handle);
    if (isString)
        vm.strings.insert(handle);
    return handle;
}

JavaHandle *newHandle(void *body, uint32_t lengthWord)
{
    JavaHandle *handle = static_cast<JavaHandle *>(malloc(sizeof(JavaHandle)));
    handle->body = body;
    handle->lengthWord = lengthWord;
    return handle;
}

// The number of 32-bit words the parameters of a method descriptor take.
int parameterWords(const char *signature)
{
    int words = 0;
    const char *p = signature && *signature == '(' ? signature + 1 : "";
    while (*p && *p != ')') {
        bool array = false;
        while (*p == '[') {
            array = true;
            p++;
        }
        if (*p == 'L') {
            while (*p && *p != ';')
                p++;
        }
        words += (!array && (*p == 'J' || *p == 'D')) ? 2 : 1;
        if (*p)
            p++;
    }
    return words;
}

} // namespace

JAVAI_API JavaHandle *javaNewObject(int32_t fieldWords)
{
    void *fields = calloc(fieldWords > 0 ? fieldWords : 1, sizeof(int32_t));
    return track(newHandle(fields, 0), false);
}

JAVAI_API int32_t javaGetField(JavaHandle *object, int32_t word)
{
    return static_cast<int32_t *>(object->body)[word];
}

JAVAI_API void javaSetField(JavaHandle *object, int32_t word, int32_t value)
{
    static_cast<int32_t *>(object->body)[word] = value;
}

JAVAI_API JavaHandle *javaNewStringOfBytes(const char *bytes, int32_t count)
{
    if (count < 0)
        count = 0;
    StringBody *body = static_cast<StringBody *>(malloc(sizeof(StringBody) + count));
    body->length = count;
    if (count)
        memcpy(body->bytes, bytes, count);
    body->bytes[count] = 0;
    return track(newHandle(body, 0), true);
}

JAVAI_API JavaHandle *javaNewString(const char *text)
{
    return text ? javaNewStringOfBytes(text, static_cast<int32_t>(strlen(text))) : nullptr;
}

JAVAI_API JavaHandle *javaNewStringArray(const std::vector<const char *> &items)
{
    JavaHandle **elements = static_cast<JavaHandle **>(calloc(items.size() + 1, sizeof(JavaHandle *)));
    for (size_t i = 0; i < items.size(); i++)
        elements[i] = javaNewString(items[i]);
    return track(newHandle(elements, static_cast<uint32_t>(items.size()) << LengthShift | ArrayOfObjects), false);
}

JAVAI_API JavaHandle *javaNewByteArray(int32_t count, const void *bytes)
{
    if (count < 0)
        count = 0;
    void *body = calloc(count + 1, 1);
    if (bytes && count)
        memcpy(body, bytes, count);
    return track(newHandle(body, static_cast<uint32_t>(count) << LengthShift | ArrayOfBytes), false);
}

JAVAI_API bool javaIsString(JavaHandle *handle)
{
    Interpreter &vm = interpreter();
    std::lock_guard<std::recursive_mutex> guard(vm.lock);
    return vm.strings.count(handle) != 0;
}

JAVAI_API void javaRegisterMethod(JavaHandle *object, const char *name, const char *signature, JavaMethod method)
{
    Interpreter &vm = interpreter();
    std::lock_guard<std::recursive_mutex> guard(vm.lock);
    vm.methods[MethodKey(object, name, signature)] = method;
}

JAVAI_API void javaUnregisterMethods(JavaHandle *object)
{
    Interpreter &vm = interpreter();
    std::lock_guard<std::recursive_mutex> guard(vm.lock);
    for (auto it = vm.methods.begin(); it != vm.methods.end();)
        it = std::get<0>(it->first) == object ? vm.methods.erase(it) : std::next(it);
}

JAVAI_API std::vector<JavaCall> javaCalls()
{
    Interpreter &vm = interpreter();
    std::lock_guard<std::recursive_mutex> guard(vm.lock);
    return vm.calls;
}

JAVAI_API void javaClearCalls()
{
    Interpreter &vm = interpreter();
    std::lock_guard<std::recursive_mutex> guard(vm.lock);
    vm.calls.clear();
}

JAVAI_API void javaThrow(const char *exceptionClass) { pendingException = exceptionClass ? exceptionClass : ""; }
JAVAI_API std::string javaPendingException() { return pendingException; }
JAVAI_API void javaClearException() { pendingException.clear(); }

JAVAI_API void javaReleaseAll()
{
    Interpreter &vm = interpreter();
    std::lock_guard<std::recursive_mutex> guard(vm.lock);
    for (JavaHandle *handle : vm.objects) {
        free(handle->body);
        free(handle);
    }
    vm.objects.clear();
    vm.strings.clear();
    vm.methods.clear();
    vm.calls.clear();
}

JAVAI_API int32_t javaLiveObjects()
{
    Interpreter &vm = interpreter();
    std::lock_guard<std::recursive_mutex> guard(vm.lock);
    return static_cast<int32_t>(vm.objects.size());
}

// The four interpreter functions the native library imports.

extern "C" JAVAI_API int32_t execute_java_dynamic_method(void *environment, JavaHandle *object, const char *name,
                                                         const char *signature, ...)
{
    (void)environment;
    JavaCall call;
    call.object = object;
    call.name = name ? name : "";
    call.signature = signature ? signature : "";
    call.thread = GetCurrentThreadId();
    va_list words;
    va_start(words, signature);
    for (int i = parameterWords(signature); i > 0; i--)
        call.args.push_back(va_arg(words, int32_t));
    va_end(words);

    JavaMethod method;
    {
        Interpreter &vm = interpreter();
        std::lock_guard<std::recursive_mutex> guard(vm.lock);
        auto found = vm.methods.find(MethodKey(object, call.name, call.signature));
        call.registered = found != vm.methods.end();
        if (call.registered)
            method = found->second;
        vm.calls.push_back(call);
    }
    // The method runs outside the lock: it may call back into native code,
    // on this thread or through another one.
    return method ? method(object, call.args) : 0;
}

JAVAI_API void javaPlainStrings(bool on) { plainStrings = on; }

JAVAI_API void javaReleasePlainString(JavaHandle *string) { free(string); }

// A string in one untracked block: the handle, then the body it points to.
static JavaHandle *plainString(const char *bytes, int32_t count)
{
    if (count < 0)
        count = 0;
    JavaHandle *handle = static_cast<JavaHandle *>(malloc(sizeof(JavaHandle) + sizeof(StringBody) + count));
    if (!handle)
        return nullptr;
    StringBody *body = reinterpret_cast<StringBody *>(handle + 1);
    handle->body = body;
    handle->lengthWord = 0;
    body->length = count;
    if (count)
        memcpy(body->bytes, bytes, count);
    body->bytes[count] = 0;
    return handle;
}

extern "C" JAVAI_API JavaHandle *makeJavaString(const char *bytes, int32_t count)
{
    return plainStrings ? plainString(bytes, count) : javaNewStringOfBytes(bytes, count);
}

extern "C" JAVAI_API int32_t javaStringLength(JavaHandle *string)
{
    return string ? static_cast<StringBody *>(string->body)->length : 0;
}

extern "C" JAVAI_API char *javaString2CString(JavaHandle *string, char *buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return buffer;
    int32_t length = javaStringLength(string);
    int32_t copied = length < size - 1 ? length : size - 1;
    if (copied > 0)
        memcpy(buffer, static_cast<StringBody *>(string->body)->bytes, copied);
    buffer[copied] = 0;
    return buffer;
}
