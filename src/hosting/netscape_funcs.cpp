// The host table and the services behind it: fetching a URL and showing a
// status message become Java calls on the instance's TLPlugin object, memory
// is the standard allocator's, and the rest answer with fixed values. The one
// service that touches a stream, NPN_DestroyStream, lives with the streams.
#include "hosting/netscape_funcs.h"

#include <stddef.h>
#include <stdlib.h>

#include "binding/conversions.h"
#include "guard/plugin_calls.h"
#include "hosting/instance_handles.h"

static const char UserAgent[] = "Talvoren_JavaPlugin_1.0";
static const char GetUrlMethod[] = "getURL";
static const char GetUrlSignature[] = "(Ljava/lang/String;Ljava/lang/String;II)V";
static const char ShowStatusMethod[] = "showStatus";
static const char ShowStatusSignature[] = "(Ljava/lang/String;)V";

// The table as every module gets it, fixed when the library is built.
static constexpr NPNetscapeFuncs FilledTable = {
    sizeof(NPNetscapeFuncs),
    NP_VERSION_09,
    NPN_GetURL,
    NPN_PostURL,
    NPN_RequestRead,
    NPN_NewStream,
    NPN_Write,
    NPN_DestroyStream,
    NPN_Status,
    NPN_UserAgent,
    NPN_MemAlloc,
    NPN_MemFree,
    NPN_MemFlush,
    nullptr, // reloadplugins: no service
    NPN_GetJavaEnv,
    NPN_GetJavaPeer,
    NPN_GetURLNotify,
    NPN_PostURLNotify,
};

// The host table followed by zeroed room, for plug-ins that read entries of
// later, longer tables: they find null there, which they take for a service
// the host does not offer.
struct RoomyNetscapeFuncs {
    NPNetscapeFuncs table;
    unsigned char room[NPTableRoom - sizeof(NPNetscapeFuncs)];
};
static_assert(offsetof(RoomyNetscapeFuncs, room) == sizeof(NPNetscapeFuncs), "the room follows the table");
static_assert(sizeof(RoomyNetscapeFuncs) == NPTableRoom, "no padding after the room");

// The one table handed to every module. Initialised from a constant, it is
// complete in the image before any code runs: several service threads may
// initialise their first modules at once, and a table filled on first use
// could be handed out half-filled.
static RoomyNetscapeFuncs SharedTable = {FilledTable, {}};

/* FillNetscapeFuncs */
void FillNetscapeFuncs(NPNetscapeFuncs *table)
{
    *table = FilledTable;
}

/* sharedNetscapeFuncs */
NPNetscapeFuncs *sharedNetscapeFuncs()
{
    return &SharedTable.table;
}

// Calls "getURL"; whatever the Java method does, the request counts as made.
// The Java object is found only through the NPP the plug-in passes, so every
// instance reaches its own; an NPP the library did not hand out, or one of
// an instance already released, counts as an instance without an object.
static NPError requestUrl(NPP instance, const char *url, const char *target, void *notifyData, int32_t notify)
{
    JavaHandle *plugin = javaObjectOfInstance(instance);
    // A null URL names nothing Java could fetch: the plug-in is told the
    // request failed, and Java is not called.
    if (!plugin || !url)
        return NPERR_GENERIC_ERROR;
    int32_t block[4] = {
        wordFromPointer(javaStringFromNative(url)),
        wordFromPointer(javaStringFromNative(target)),
        wordFromPointer(notifyData),
        notify,
    };
    // Whatever the Java method raises is not the plug-in's fault.
    callOutsidePlugin([&] { callJavaMethod(plugin, GetUrlMethod, GetUrlSignature, block, 4); });
    return NPERR_NO_ERROR;
}

/* NPN_GetURL */
NPError NPN_GetURL(NPP instance, const char *url, const char *window)
{
    return requestUrl(instance, url, window, nullptr, 0);
}

/* NPN_GetURLNotify */
NPError NPN_GetURLNotify(NPP instance, const char *url, const char *target, void *notifyData)
{
    return requestUrl(instance, url, target, notifyData, 1);
}

/* NPN_PostURL */
NPError NPN_PostURL(NPP, const char *, const char *, uint32_t, const char *, NPBool)
{
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
}

/* NPN_PostURLNotify */
NPError NPN_PostURLNotify(NPP, const char *, const char *, uint32_t, const char *, NPBool, void *)
{
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
}

/* NPN_RequestRead */
NPError NPN_RequestRead(NPStream *, NPByteRange *)
{
    return NPERR_STREAM_NOT_SEEKABLE;
}

/* NPN_NewStream */
NPError NPN_NewStream(NPP, NPMIMEType, const char *, NPStream **stream)
{
    if (stream)
        *stream = nullptr;
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
}

/* NPN_Write */
int32_t NPN_Write(NPP, NPStream *, int32_t, void *)
{
    return -1;
}

/* NPN_Status */
void NPN_Status(NPP instance, const char *message)
{
    // A null message makes no string, so Java is not called.
    JavaHandle *text = javaStringFromNative(message);
    if (!text)
        return;
    JavaHandle *plugin = javaObjectOfInstance(instance);
    if (!plugin)
        return;
    int32_t block[1] = {wordFromPointer(text)};
    callOutsidePlugin([&] { callJavaMethod(plugin, ShowStatusMethod, ShowStatusSignature, block, 1); });
}

/* NPN_UserAgent */
const char *NPN_UserAgent(NPP)
{
    return UserAgent;
}

/* NPN_MemAlloc */
void *NPN_MemAlloc(uint32_t size)
{
    return malloc(size);
}

/* NPN_MemFree */
void NPN_MemFree(void *ptr)
{
    free(ptr);
}

/* NPN_MemFlush */
uint32_t NPN_MemFlush(uint32_t)
{
    // Nothing is cached on the plug-in's behalf, so nothing can be freed.
    return 0;
}

/* NPN_GetJavaEnv */
void *NPN_GetJavaEnv(void)
{
    return nullptr;
}

/* NPN_GetJavaPeer */
void *NPN_GetJavaPeer(NPP)
{
    return nullptr;
}
