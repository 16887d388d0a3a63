// Spelling stub calls and Java methods in the trace from their Java
// declarations: the signature says how each slot word is read.
#include "java_trace.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "trace.h"
#include "trace_format.h"

namespace {

// A native method of talv.plugin as Java declares it.
struct NativeMethod {
    const char *className;
    const char *name;
    const char *signature;
    const char *parameterNames;
    bool isStatic;
};

const NativeMethod NativeMethods[] = {
    {"TLPlugin", "nativeInitPlugin", "(Ljava/lang/String;Z)Z", "modulePath skipInitialize", false},
    {"TLPlugin", "nativeStartPlugin", "()Z", "", false},
    {"TLPlugin", "nativeDisposePlugin", "(Z)V", "shutdownModule", false},
    {"TLPlugin", "nativeSetWindow", "()Z", "", false},
    {"TLPlugin", "nativeServiceCheck", "()Z", "", false},
    {"TLPlugin", "nativeWindowCheck", "()Z", "", false},
    {"TLPlugin", "nativeRegisterPlugins", "([Ljava/lang/String;)V", "directories", true},
    {"TLPlugin", "nativeGetCacheDir", "()Ljava/lang/String;", "", true},
    {"TLPlugin", "nativeFindPlugin", "(Ljava/lang/String;)Ljava/lang/String;", "mimeType", true},
    {"TLPlugin", "nativeGetPluginDir", "()Ljava/lang/String;", "", true},
    {"TLInternal", "nativeInitialize", "()Z", "", false},
    {"TLInternal", "nativeHandleEvents", "()Z", "", false},
    {"TLStream", "nativeNewStream", "(Ltalv/plugin/TLPlugin;Ljava/lang/String;Ljava/lang/String;III)I",
     "plugin url mimeType lastModified end notifyData", false},
    {"TLStream", "nativeWrite", "(Ltalv/plugin/TLPlugin;I[BII)I", "plugin stream data offset length", false},
    {"TLStream", "nativeWriteReady", "(Ltalv/plugin/TLPlugin;I)I", "plugin stream", false},
    {"TLStream", "nativeDestroyStream", "(Ltalv/plugin/TLPlugin;IZ)Z", "plugin stream done", false},
    {"TLStream", "nativeGetStreamType", "(Ltalv/plugin/TLPlugin;I)I", "plugin stream", false},
    {"TLStream", "nativeStreamAsFile", "(Ltalv/plugin/TLPlugin;ILjava/lang/String;Z)Z",
     "plugin stream fileName haveFile", false},
    {"TLStream", "nativeStreamStatus", "(Ltalv/plugin/TLPlugin;I)Z", "plugin stream", false},
    {"TLStream", "nativeNotify", "(Ltalv/plugin/TLPlugin;ILjava/lang/String;I)Z", "plugin reason url notifyData",
     false},
    {"TLFile", "nativeExists", "()Z", "", false},
    {"TLFile", "nativeIsDirectory", "()Z", "", false},
    {"TLFile", "nativeDelete", "()Z", "", false},
    {"TLFile", "nativeMkdir", "()Z", "", false},
    {"TLFile", "nativeLastModified", "()I", "", false},
    {"TLFile", "nativeGetFileLength", "()I", "", false},
    {"TLFile", "nativeListDir", "()V", "", false},
    {"TLFile", "nativeClose", "()Z", "", false},
    {"TLFile", "nativeOpen", "()I", "", false},
    {"TLFile", "nativeRead", "([BII)I", "buffer offset length", false},
    {"TLFile", "nativeReadLine", "()Ljava/lang/String;", "", false},
    {"TLFile", "nativeWrite", "([BII)V", "buffer offset length", false},
};
const int NativeMethodCount = sizeof NativeMethods / sizeof NativeMethods[0];

// The stubs' addresses in the library, found by their exported names the
// first time a trace needs them; the host's imports point at the same code.
// Both the host's thread and the service thread call stubs.
NativeStub StubAddresses[NativeMethodCount];
std::once_flag StubsFound;

void findStubs()
{
    HMODULE library = GetModuleHandleA("tljvhost.dll");
    for (int i = 0; library && i < NativeMethodCount; ++i) {
        std::string name =
            std::string("Java_talv_plugin_") + NativeMethods[i].className + "_" + NativeMethods[i].name + "_stub";
        FARPROC address = GetProcAddress(library, name.c_str());
        StubAddresses[i] = reinterpret_cast<NativeStub>(reinterpret_cast<void *>(address));
    }
}

int methodOfStub(NativeStub stub)
{
    std::call_once(StubsFound, findStubs);
    for (int i = 0; i < NativeMethodCount; ++i)
        if (StubAddresses[i] && StubAddresses[i] == stub)
            return i;
    return -1;
}

} // namespace

/* stubMethodName */
const char *stubMethodName(NativeStub stub)
{
    int method = methodOfStub(stub);
    return method < 0 ? nullptr : NativeMethods[method].name;
}

namespace {

// The type at the start of a signature's text, moving past it: "Z", "I",
// "[B", "Ljava/lang/String;" and so on; empty at ")" or the end.
std::string nextType(const char **at)
{
    const char *start = *at;
    const char *end = start;
    while (*end == '[')
        ++end;
    if (*end == 'L') {
        const char *semicolon = strchr(end, ';');
        end = semicolon ? semicolon + 1 : end + strlen(end);
    } else if (*end && *end != ')') {
        ++end;
    }
    *at = end;
    return std::string(start, end);
}

std::string objectOf(const char *className, Slot word)
{
    if (!word)
        return "null";
    char text[64];
    snprintf(text, sizeof text, "%s@%08lx", className, static_cast<unsigned long>(static_cast<uint32_t>(word)));
    return text;
}

// A slot word as Java sees a value of the type.
std::string valueOf(const std::string &type, Slot word)
{
    if (type == "Z")
        return word ? "true" : "false";
    if (type == "I")
        return std::to_string(word);
    if (type == "V")
        return "";
    if (!word)
        return "null";
    if (type == "Ljava/lang/String;")
        return traceText(textOfString(word));
    JavaHandle *handle = handleFromWord(word);
    if (type == "[Ljava/lang/String;") {
        uint32_t count = javaArrayLength(handle);
        const Slot *items = static_cast<const Slot *>(javaArrayBody(handle));
        std::string text = "String[" + std::to_string(count) + "] {";
        for (uint32_t i = 0; i < count; ++i)
            text += (i ? ", " : "") + valueOf("Ljava/lang/String;", items[i]);
        return text + "}";
    }
    if (type == "[B")
        return "byte[" + std::to_string(javaArrayLength(handle)) + "]";
    size_t slash = type.find_last_of('/');
    std::string className = type.substr(slash == std::string::npos ? 1 : slash + 1);
    className.pop_back(); // the ";"
    return objectOf(className.c_str(), word);
}

// "name(first value, second value)" from the signature, the parameter names
// and the words given; a parameter without a word shows as "?".
std::string callText(const char *name, const char *signature, const char *parameterNames, const Slot *words,
                     size_t count)
{
    std::string text = std::string(name) + "(";
    const char *at = signature + 1;
    const char *names = parameterNames;
    for (size_t i = 0;; ++i) {
        std::string type = nextType(&at);
        if (type.empty())
            break;
        const char *space = strchr(names, ' ');
        std::string parameter = space ? std::string(names, space) : std::string(names);
        names = space ? space + 1 : names + strlen(names);
        text += (i ? ", " : "") + parameter + (parameter.empty() ? "" : " ") +
                (i < count ? valueOf(type, words[i]) : std::string("?"));
    }
    return text + ")";
}

std::string resultType(const char *signature)
{
    const char *close = strchr(signature, ')');
    return close ? std::string(close + 1) : std::string("V");
}

} // namespace

/* traceStubCall */
StubTrace traceStubCall(NativeStub stub, const Slot *slots, size_t slotCount)
{
    StubTrace trace = {0, -1, slots[0]};
    if (!tracing())
        return trace;
    trace.method = methodOfStub(stub);
    if (trace.method < 0)
        return trace;
    const NativeMethod &method = NativeMethods[trace.method];
    std::string receiver = method.isStatic ? std::string(method.className) : objectOf(method.className, slots[0]);
    size_t skip = method.isStatic ? 0 : 1;
    std::string call = receiver + "." + callText(method.name, method.signature, method.parameterNames, slots + skip,
                                                 slotCount - skip);
    // The message loop runs until the end: a line of its own marks its start,
    // another its return, so that the lines of the calls made meanwhile are
    // not held back behind it.
    if (strcmp(method.name, "nativeHandleEvents") == 0)
        traceLine(call + " runs the message loop");
    else
        trace.ticket = traceCallBegin(call);
    return trace;
}

/* traceStubReturn */
void traceStubReturn(const StubTrace &trace, const Slot *slots)
{
    if (!tracing() || trace.method < 0)
        return;
    const NativeMethod &method = NativeMethods[trace.method];
    std::string result = valueOf(resultType(method.signature), slots[0]);
    if (strcmp(method.name, "nativeHandleEvents") == 0)
        traceLine(objectOf(method.className, trace.receiver) + "." + method.name + " returned -> " + result);
    else
        traceCallEnd(trace.ticket, result);
}

/* tracedJavaMethod */
JavaMethod tracedJavaMethod(const char *className, const char *name, const char *signature,
                            const char *parameterNames, JavaMethod method)
{
    std::string shownClass = className, shownName = name, shownSignature = signature, shownNames = parameterNames;
    return [=](JavaHandle *self, const std::vector<int32_t> &args) {
        if (!tracing())
            return method(self, args);
        uint32_t ticket = traceCallBegin(objectOf(shownClass.c_str(), word(self)) + "." +
                                         callText(shownName.c_str(), shownSignature.c_str(), shownNames.c_str(),
                                                  args.data(), args.size()));
        int32_t result = method(self, args);
        traceCallEnd(ticket, valueOf(resultType(shownSignature.c_str()), result));
        return result;
    };
}
