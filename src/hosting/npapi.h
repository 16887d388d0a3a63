// The records and codes of the Netscape plug-in API, version 0.9, as this host
// uses them. Table entries use the C calling convention and the three module
// exports WINAPI, as plug-ins for 32-bit Windows are built.
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

typedef int16_t NPError;
typedef uint16_t NPReason;
typedef unsigned char NPBool;
typedef char *NPMIMEType;

enum : NPError {
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_STREAM_NOT_SEEKABLE = 13,
};
enum : uint16_t { NP_EMBED = 1, NP_FULL = 2 };
enum : uint16_t { NP_NORMAL = 1, NP_SEEK = 2, NP_ASFILE = 3, NP_ASFILEONLY = 4 };
enum : NPReason { NPRES_DONE = 0, NPRES_NETWORK_ERR = 1, NPRES_USER_BREAK = 2 };

// Major version 0, minor version 9, as major * 256 + minor.
const uint16_t NP_VERSION_09 = 9;

struct NPP_t {
    void *pdata; // the plug-in's own
    void *ndata; // the host's: the handle of the owning TLPlugin object
};
typedef NPP_t *NPP;

struct NPRect {
    uint16_t top, left, bottom, right;
};

struct NPWindow {
    void *window;
    int32_t x, y;
    uint32_t width, height;
    NPRect clipRect;
};

struct NPStream {
    void *pdata; // the plug-in's own
    void *ndata; // the host's: the StreamRecord
    const char *url;
    uint32_t end;
    uint32_t lastmodified;
    void *notifyData;
};

struct NPSavedData {
    int32_t len;
    void *buf;
};

struct NPByteRange {
    int32_t offset;
    uint32_t length;
    NPByteRange *next;
};

struct NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*newp)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char *argn[],
                    char *argv[], NPSavedData *saved);
    NPError (*destroy)(NPP instance, NPSavedData **save);
    NPError (*setwindow)(NPP instance, NPWindow *window);
    NPError (*newstream)(NPP instance, NPMIMEType type, NPStream *stream, NPBool seekable, uint16_t *stype);
    NPError (*destroystream)(NPP instance, NPStream *stream, NPReason reason);
    void (*asfile)(NPP instance, NPStream *stream, const char *fname);
    int32_t (*writeready)(NPP instance, NPStream *stream);
    int32_t (*write)(NPP instance, NPStream *stream, int32_t offset, int32_t len, void *buffer);
    void (*print)(NPP instance, void *platformPrint);
    int16_t (*event)(NPP instance, void *event);
    void (*urlnotify)(NPP instance, const char *url, NPReason reason, void *notifyData);
    void *javaClass;
};

struct NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*geturl)(NPP instance, const char *url, const char *window);
    NPError (*posturl)(NPP instance, const char *url, const char *window, uint32_t len, const char *buf,
                       NPBool file);
    NPError (*requestread)(NPStream *stream, NPByteRange *rangeList);
    NPError (*newstream)(NPP instance, NPMIMEType type, const char *window, NPStream **stream);
    int32_t (*write)(NPP instance, NPStream *stream, int32_t len, void *buffer);
    NPError (*destroystream)(NPP instance, NPStream *stream, NPReason reason);
    void (*status)(NPP instance, const char *message);
    const char *(*uagent)(NPP instance);
    void *(*memalloc)(uint32_t size);
    void (*memfree)(void *ptr);
    uint32_t (*memflush)(uint32_t size);
    void (*reloadplugins)(NPBool reloadPages);
    void *(*getJavaEnv)(void);
    void *(*getJavaPeer)(NPP instance);
    NPError (*geturlnotify)(NPP instance, const char *url, const char *target, void *notifyData);
    NPError (*posturlnotify)(NPP instance, const char *url, const char *target, uint32_t len, const char *buf,
                             NPBool file, void *notifyData);
};

// Plug-ins built against later headers take both tables to be longer than
// 0.9's and touch the entries they expect there without checking the size
// word: they write getvalue and setvalue after the plug-in table's 52 bytes
// and read host entries after the host table's 68. Both tables are therefore
// followed by zeroed room up to this many bytes in all, while their size words
// still give 0.9's sizes.
const size_t NPTableRoom = 256;

// The module's exports, looked up by name.
typedef NPError(WINAPI *NP_GetEntryPointsFunc)(NPPluginFuncs *pluginFuncs);
typedef NPError(WINAPI *NP_InitializeFunc)(NPNetscapeFuncs *browserFuncs);
typedef NPError(WINAPI *NP_ShutdownFunc)(void);

static_assert(sizeof(NPP_t) == 8, "NPP_t layout");
static_assert(sizeof(NPWindow) == 28, "NPWindow layout");
static_assert(sizeof(NPStream) == 24, "NPStream layout");
static_assert(sizeof(NPSavedData) == 8, "NPSavedData layout");
static_assert(sizeof(NPPluginFuncs) == 52, "NPPluginFuncs layout");
static_assert(sizeof(NPNetscapeFuncs) == 68, "NPNetscapeFuncs layout");
