// The host services as the real plug-in calls them through the proxy: each
// logs its arguments, calls the library's service with them unchanged and
// logs the answer. Buffers and streams that the library does not read are
// logged by address only, so that the proxy reads no memory the library
// would not.
#include "np_values.h"
#include "proxy_tables.h"
#include "trace_format.h"
#include "trace_writer.h"

namespace {

// Stands between the plug-in and the library's host services. fillProxyHost builds the table the
// plug-in receives, putting a forwarder wherever LibraryHost has a service. A forwarder opens a
// trace line with its arguments, makes the same call through LibraryHost, closes the line by its
// ticket and returns the library's answer. LibraryHost is the state they share, so it has to be
// filled before the table is built and stay valid while the plug-in can call.
std::string nppOf(NPP instance) { return "npp " + tracePointer(instance); }

/* NPN_GetURL */
NPError traceGetURL(NPP instance, const char *url, const char *window)
{
    // The line is opened before the call, so that anything the service calls in the plug-in on
    // this thread is traced beneath it.
    uint32_t ticket = traceBegin("NPN_GetURL(" + nppOf(instance) + ", " + traceText(url) + ", target " +
                                 traceText(window) + ")");
    NPError result = LibraryHost.geturl(instance, url, window);
    // The ticket, not the order of calls, ties the answer to its line, since other lines may have
    // been opened in between.
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPN_PostURL */
NPError tracePostURL(NPP instance, const char *url, const char *window, uint32_t len, const char *buf, NPBool file)
{
    // Depending on file, buf holds either the data or the name of a file, so len and file are
    // logged beside its address to tell which.
    uint32_t ticket = traceBegin("NPN_PostURL(" + nppOf(instance) + ", " + traceText(url) + ", target " +
                                 traceText(window) + ", len " + std::to_string(len) + ", buf " + tracePointer(buf) +
                                 ", file " + std::to_string(file) + ")");
    NPError result = LibraryHost.posturl(instance, url, window, len, buf, file);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPN_RequestRead */
NPError traceRequestRead(NPStream *stream, NPByteRange *rangeList)
{
    // The ranges form a linked list, of which only the head's address is logged.
    uint32_t ticket = traceBegin("NPN_RequestRead(stream " + tracePointer(stream) + ", rangeList " +
                                 tracePointer(rangeList) + ")");
    NPError result = LibraryHost.requestread(stream, rangeList);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPN_NewStream */
NPError traceNewStream(NPP instance, NPMIMEType type, const char *window, NPStream **stream)
{
    uint32_t ticket = traceBegin("NPN_NewStream(" + nppOf(instance) + ", " + traceText(type) + ", target " +
                                 traceText(window) + ", stream " + tracePointer(stream) + ")");
    NPError result = LibraryHost.newstream(instance, type, window, stream);
    // The service stores the new stream through this pointer, so it is read only after the call. A
    // null pointer is still passed on and merely shortens the line.
    traceEnd(ticket, std::to_string(result) + (stream ? ", stream " + tracePointer(*stream) : ""));
    return result;
}

/* NPN_Write */
int32_t traceWrite(NPP instance, NPStream *stream, int32_t len, void *buffer)
{
    uint32_t ticket = traceBegin("NPN_Write(" + nppOf(instance) + ", stream " + tracePointer(stream) + ", len " +
                                 std::to_string(len) + ", buffer " + tracePointer(buffer) + ")");
    // The answer is a count of bytes or a negative error, not an NPError, so it keeps its full 32
    // bits.
    int32_t result = LibraryHost.write(instance, stream, len, buffer);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPN_DestroyStream */
NPError traceDestroyStream(NPP instance, NPStream *stream, NPReason reason)
{
    uint32_t ticket = traceBegin("NPN_DestroyStream(" + nppOf(instance) + ", stream " + tracePointer(stream) +
                                 ", reason " + traceReason(reason) + ")");
    // From here on the stream may be gone; its address was put into the line beforehand and
    // nothing reads it afterwards.
    NPError result = LibraryHost.destroystream(instance, stream, reason);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPN_Status */
void traceStatus(NPP instance, const char *message)
{
    uint32_t ticket = traceBegin("NPN_Status(" + nppOf(instance) + ", " + traceText(message) + ")");
    LibraryHost.status(instance, message);
    // There is no result to show, but without this the line would stay open and look like a call
    // that never returned.
    traceEnd(ticket, "");
}

/* NPN_UserAgent */
const char *traceUserAgent(NPP instance)
{
    uint32_t ticket = traceBegin("NPN_UserAgent(" + nppOf(instance) + ")");
    const char *result = LibraryHost.uagent(instance);
    traceEnd(ticket, traceText(result));
    // The library's own pointer goes back, not a copy, so the string lives exactly as long as it
    // would without the proxy.
    return result;
}

/* NPN_MemAlloc */
void *traceMemAlloc(uint32_t size)
{
    uint32_t ticket = traceBegin("NPN_MemAlloc(" + std::to_string(size) + ")");
    void *result = LibraryHost.memalloc(size);
    traceEnd(ticket, tracePointer(result));
    // The block comes from the library's allocator and is passed on as it is, so that traceMemFree
    // can return it to the same allocator.
    return result;
}

/* NPN_MemFree */
void traceMemFree(void *ptr)
{
    uint32_t ticket = traceBegin("NPN_MemFree(" + tracePointer(ptr) + ")");
    LibraryHost.memfree(ptr);
    traceEnd(ticket, "");
}

/* NPN_MemFlush */
uint32_t traceMemFlush(uint32_t size)
{
    uint32_t ticket = traceBegin("NPN_MemFlush(" + std::to_string(size) + ")");
    uint32_t result = LibraryHost.memflush(size);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPN_ReloadPlugins */
// This library offers no such service; the forwarder is there for a host
// table that does, so that the proxy hides nothing it is given.
void traceReloadPlugins(NPBool reloadPages)
{
    uint32_t ticket = traceBegin("NPN_ReloadPlugins(" + std::to_string(reloadPages) + ")");
    // Called without a null test, as in the other forwarders: fillProxyHost hands a forwarder out
    // only when its service exists.
    LibraryHost.reloadplugins(reloadPages);
    traceEnd(ticket, "");
}

/* NPN_GetJavaEnv */
void *traceGetJavaEnv(void)
{
    uint32_t ticket = traceBegin("NPN_GetJavaEnv()");
    void *result = LibraryHost.getJavaEnv();
    traceEnd(ticket, tracePointer(result));
    return result;
}

/* NPN_GetJavaPeer */
void *traceGetJavaPeer(NPP instance)
{
    uint32_t ticket = traceBegin("NPN_GetJavaPeer(" + nppOf(instance) + ")");
    void *result = LibraryHost.getJavaPeer(instance);
    traceEnd(ticket, tracePointer(result));
    return result;
}

/* NPN_GetURLNotify */
NPError traceGetURLNotify(NPP instance, const char *url, const char *target, void *notifyData)
{
    // notifyData comes back to the plug-in in NPP_URLNotify, so its address here lets the request
    // and its notification be matched in the trace.
    uint32_t ticket = traceBegin("NPN_GetURLNotify(" + nppOf(instance) + ", " + traceText(url) + ", target " +
                                 traceText(target) + ", notifyData " + tracePointer(notifyData) + ")");
    NPError result = LibraryHost.geturlnotify(instance, url, target, notifyData);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPN_PostURLNotify */
NPError tracePostURLNotify(NPP instance, const char *url, const char *target, uint32_t len, const char *buf,
                           NPBool file, void *notifyData)
{
    uint32_t ticket = traceBegin("NPN_PostURLNotify(" + nppOf(instance) + ", " + traceText(url) + ", target " +
                                 traceText(target) + ", len " + std::to_string(len) + ", buf " + tracePointer(buf) +
                                 ", file " + std::to_string(file) + ", notifyData " + tracePointer(notifyData) + ")");
    NPError result = LibraryHost.posturlnotify(instance, url, target, len, buf, file, notifyData);
    traceEnd(ticket, std::to_string(result));
    return result;
}

// Keeps a missing service null, so that a plug-in testing for it gets the same answer as from the
// library. Both arguments share one type, so a forwarder whose signature differs from its entry
// does not compile.
template <typename Entry> Entry forwarderIf(Entry library, Entry forwarder) { return library ? forwarder : nullptr; }

} // namespace

/* fillProxyHost */
void fillProxyHost(NPNetscapeFuncs *proxyHost)
{
    // Made aside and copied whole: a plug-in that has the table already (a
    // later NP_Initialize) reads the same values throughout, never a gap.
    NPNetscapeFuncs filled = NPNetscapeFuncs();
    // Size and version are the library's own, because a plug-in judges by them which services the
    // table has.
    filled.size = LibraryHost.size;
    filled.version = LibraryHost.version;
    // Presence is decided now, but the forwarder reads LibraryHost again at each call.
    filled.geturl = forwarderIf(LibraryHost.geturl, traceGetURL);
    filled.posturl = forwarderIf(LibraryHost.posturl, tracePostURL);
    filled.requestread = forwarderIf(LibraryHost.requestread, traceRequestRead);
    filled.newstream = forwarderIf(LibraryHost.newstream, traceNewStream);
    filled.write = forwarderIf(LibraryHost.write, traceWrite);
    filled.destroystream = forwarderIf(LibraryHost.destroystream, traceDestroyStream);
    filled.status = forwarderIf(LibraryHost.status, traceStatus);
    filled.uagent = forwarderIf(LibraryHost.uagent, traceUserAgent);
    filled.memalloc = forwarderIf(LibraryHost.memalloc, traceMemAlloc);
    filled.memfree = forwarderIf(LibraryHost.memfree, traceMemFree);
    filled.memflush = forwarderIf(LibraryHost.memflush, traceMemFlush);
    filled.reloadplugins = forwarderIf(LibraryHost.reloadplugins, traceReloadPlugins);
    filled.getJavaEnv = forwarderIf(LibraryHost.getJavaEnv, traceGetJavaEnv);
    filled.getJavaPeer = forwarderIf(LibraryHost.getJavaPeer, traceGetJavaPeer);
    filled.geturlnotify = forwarderIf(LibraryHost.geturlnotify, traceGetURLNotify);
    filled.posturlnotify = forwarderIf(LibraryHost.posturlnotify, tracePostURLNotify);
    *proxyHost = filled;
}
