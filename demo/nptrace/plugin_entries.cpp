// The plug-in's entries as the library calls them through the proxy: each
// logs its arguments, calls the real plug-in's entry with the library's own
// pointers unchanged, brings the library's table up to date with what the
// call left in the real one, and logs the answer. Each entry is read from the
// real table as it stands at the call, so that one the plug-in filled or
// changed after its NP_GetEntryPoints is the one called. It is null at a call
// only when the plug-in cleared it outside the calls into it (from a thread
// of its own, say): the library, not yet told, still calls it, and the call
// answers as for an entry that the plug-in does not offer. Host services are
// not followed by an update: one may come at any time, also after the library
// has freed the table of an instance whose NPP_Destroy the proxy never saw
// (a plug-in without that entry), when writing into it would damage the
// library's heap.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "entry_stubs.h"
#include "np_values.h"
#include "proxy_tables.h"
#include "trace_format.h"
#include "trace_writer.h"

namespace {

// The answer of an entry that the plug-in cleared since the library's table
// was last brought up to date.
const NPError NotOffered = NPERR_GENERIC_ERROR;

std::string nppOf(NPP instance) { return "npp " + tracePointer(instance); }

std::string embedArguments(int16_t argc, char *argn[], char *argv[])
{
    if (!argn || !argv)
        return "argn " + tracePointer(argn) + ", argv " + tracePointer(argv);
    std::string text = "{";
    for (int16_t i = 0; i < argc; ++i)
        text += (i ? ", " : "") + traceText(argn[i]) + "=" + traceText(argv[i]);
    return text + "}";
}

/* NPP_New */
THROUGH_STUB NPError traceNew(ProxyTable *table, NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                              char *argn[], char *argv[], NPSavedData *saved)
{
    uint32_t ticket = traceBegin("NPP_New(" + traceText(pluginType) + ", " + nppOf(instance) + ", mode " +
                                 traceMode(mode) + ", argc " + std::to_string(argc) + ", " +
                                 embedArguments(argc, argn, argv) + ", saved " + tracePointer(saved) + ")");
    auto real = table->real->newp;
    NPError result = real ? real(pluginType, instance, mode, argc, argn, argv, saved) : NotOffered;
    updateLibraryTable(table, true);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_Destroy */
THROUGH_STUB NPError traceDestroy(ProxyTable *table, NPP instance, NPSavedData **save)
{
    uint32_t ticket = traceBegin("NPP_Destroy(" + nppOf(instance) + ", save " + tracePointer(save) + ")");
    auto real = table->real->destroy;
    NPError result = real ? real(instance, save) : NotOffered;
    // The library lets its table go after this call, so it is not written
    // again; the real one stays, the plug-in may hold it still.
    table->library = nullptr;
    std::string saved = "null";
    if (save && *save)
        saved = tracePointer(*save) + " {len " + std::to_string((*save)->len) + "}";
    traceEnd(ticket, std::to_string(result) + ", saved data " + saved);
    return result;
}

/* NPP_SetWindow */
THROUGH_STUB NPError traceSetWindow(ProxyTable *table, NPP instance, NPWindow *window)
{
    uint32_t ticket = traceBegin("NPP_SetWindow(" + nppOf(instance) + ", " + traceWindow(window) + ")");
    auto real = table->real->setwindow;
    NPError result = real ? real(instance, window) : NotOffered;
    updateLibraryTable(table, true);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_NewStream */
THROUGH_STUB NPError traceNewStream(ProxyTable *table, NPP instance, NPMIMEType type, NPStream *stream,
                                    NPBool seekable, uint16_t *stype)
{
    uint32_t ticket = traceBegin("NPP_NewStream(" + nppOf(instance) + ", " + traceText(type) + ", stream " +
                                 traceStream(stream) + ", seekable " + std::to_string(seekable) + ", stype " +
                                 (stype ? traceStreamType(*stype) : "null") + ")");
    auto real = table->real->newstream;
    NPError result = real ? real(instance, type, stream, seekable, stype) : NotOffered;
    updateLibraryTable(table, true);
    traceEnd(ticket, std::to_string(result) + ", stype " + (stype ? traceStreamType(*stype) : "null"));
    return result;
}

/* NPP_DestroyStream */
THROUGH_STUB NPError traceDestroyStream(ProxyTable *table, NPP instance, NPStream *stream, NPReason reason)
{
    uint32_t ticket = traceBegin("NPP_DestroyStream(" + nppOf(instance) + ", stream " + traceStreamName(stream) +
                                 ", reason " + traceReason(reason) + ")");
    auto real = table->real->destroystream;
    NPError result = real ? real(instance, stream, reason) : NotOffered;
    updateLibraryTable(table, true);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_StreamAsFile */
THROUGH_STUB void traceStreamAsFile(ProxyTable *table, NPP instance, NPStream *stream, const char *fname)
{
    uint32_t ticket = traceBegin("NPP_StreamAsFile(" + nppOf(instance) + ", stream " + traceStreamName(stream) +
                                 ", fname " + traceText(fname) + ")");
    auto real = table->real->asfile;
    if (real)
        real(instance, stream, fname);
    updateLibraryTable(table, true);
    traceEnd(ticket, "");
}

/* NPP_WriteReady */
THROUGH_STUB int32_t traceWriteReady(ProxyTable *table, NPP instance, NPStream *stream)
{
    uint32_t ticket = traceBegin("NPP_WriteReady(" + nppOf(instance) + ", stream " + traceStreamName(stream) + ")");
    auto real = table->real->writeready;
    int32_t result = real ? real(instance, stream) : 0;
    updateLibraryTable(table, true);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_Write */
THROUGH_STUB int32_t traceWrite(ProxyTable *table, NPP instance, NPStream *stream, int32_t offset, int32_t len,
                                void *buffer)
{
    uint32_t ticket = traceBegin("NPP_Write(" + nppOf(instance) + ", stream " + traceStreamName(stream) +
                                 ", offset " + std::to_string(offset) + ", len " + std::to_string(len) +
                                 ", buffer " + traceBytes(buffer, len) + ")");
    auto real = table->real->write;
    int32_t result = real ? real(instance, stream, offset, len, buffer) : -1;
    updateLibraryTable(table, true);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_Print */
THROUGH_STUB void tracePrint(ProxyTable *table, NPP instance, void *platformPrint)
{
    uint32_t ticket = traceBegin("NPP_Print(" + nppOf(instance) + ", platformPrint " + tracePointer(platformPrint) +
                                 ")");
    auto real = table->real->print;
    if (real)
        real(instance, platformPrint);
    updateLibraryTable(table, true);
    traceEnd(ticket, "");
}

/* NPP_HandleEvent */
THROUGH_STUB int16_t traceHandleEvent(ProxyTable *table, NPP instance, void *event)
{
    uint32_t ticket = traceBegin("NPP_HandleEvent(" + nppOf(instance) + ", event " + tracePointer(event) + ")");
    auto real = table->real->event;
    int16_t result = real ? real(instance, event) : 0;
    updateLibraryTable(table, true);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_URLNotify */
THROUGH_STUB void traceURLNotify(ProxyTable *table, NPP instance, const char *url, NPReason reason, void *notifyData)
{
    uint32_t ticket = traceBegin("NPP_URLNotify(" + nppOf(instance) + ", " + traceText(url) + ", reason " +
                                 traceReason(reason) + ", notifyData " + tracePointer(notifyData) + ")");
    auto real = table->real->urlnotify;
    if (real)
        real(instance, url, reason, notifyData);
    updateLibraryTable(table, true);
    traceEnd(ticket, "");
}

// Every entry: its name, its place in the table and its forwarder.
struct PluginEntry {
    const char *name;
    size_t offset;
    void *forwarder;
};

template <typename Forwarder> void *codeOf(Forwarder forwarder) { return reinterpret_cast<void *>(forwarder); }

const PluginEntry Entries[PluginEntryCount] = {
    {"newp", offsetof(NPPluginFuncs, newp), codeOf(traceNew)},
    {"destroy", offsetof(NPPluginFuncs, destroy), codeOf(traceDestroy)},
    {"setwindow", offsetof(NPPluginFuncs, setwindow), codeOf(traceSetWindow)},
    {"newstream", offsetof(NPPluginFuncs, newstream), codeOf(traceNewStream)},
    {"destroystream", offsetof(NPPluginFuncs, destroystream), codeOf(traceDestroyStream)},
    {"asfile", offsetof(NPPluginFuncs, asfile), codeOf(traceStreamAsFile)},
    {"writeready", offsetof(NPPluginFuncs, writeready), codeOf(traceWriteReady)},
    {"write", offsetof(NPPluginFuncs, write), codeOf(traceWrite)},
    {"print", offsetof(NPPluginFuncs, print), codeOf(tracePrint)},
    {"event", offsetof(NPPluginFuncs, event), codeOf(traceHandleEvent)},
    {"urlnotify", offsetof(NPPluginFuncs, urlnotify), codeOf(traceURLNotify)},
};

void *entryIn(const NPPluginFuncs *funcs, const PluginEntry &entry)
{
    void *value;
    memcpy(&value, reinterpret_cast<const char *>(funcs) + entry.offset, sizeof value);
    return value;
}

void setEntryIn(NPPluginFuncs *funcs, const PluginEntry &entry, void *value)
{
    memcpy(reinterpret_cast<char *>(funcs) + entry.offset, &value, sizeof value);
}

} // namespace

/* newProxyTable */
ProxyTable *newProxyTable(NPPluginFuncs *libraryTable)
{
    ProxyTable *table = static_cast<ProxyTable *>(calloc(1, sizeof(ProxyTable)));
    NPPluginFuncs *real = static_cast<NPPluginFuncs *>(calloc(1, NPTableRoom));
    bool made = table && real;
    for (int i = 0; made && i < PluginEntryCount; ++i) {
        table->stubs[i] = makeEntryStub(table, Entries[i].forwarder);
        made = table->stubs[i] != nullptr;
    }
    if (!made) {
        // Stubs already made stay unused: they are few, and never freed.
        free(real);
        free(table);
        return nullptr;
    }
    real->size = libraryTable->size;
    real->version = libraryTable->version;
    real->javaClass = libraryTable->javaClass;
    table->library = libraryTable;
    table->real = real;
    return table;
}

/* updateLibraryTable */
void updateLibraryTable(ProxyTable *table, bool noteChanges)
{
    NPPluginFuncs *library = table->library;
    if (!library)
        return;
    library->size = table->real->size;
    library->version = table->real->version;
    library->javaClass = table->real->javaClass;
    for (int i = 0; i < PluginEntryCount; ++i) {
        bool offered = entryIn(table->real, Entries[i]) != nullptr;
        setEntryIn(library, Entries[i], offered ? table->stubs[i] : nullptr);
        bool before = (table->offered >> i) & 1;
        if (noteChanges && offered != before)
            traceNote("NPPluginFuncs " + tracePointer(library) + (offered ? " gains " : " loses ") + Entries[i].name);
        table->offered = (table->offered & ~(1u << i)) | (uint32_t(offered) << i);
    }
}

/* offeredEntries */
std::string offeredEntries(const NPPluginFuncs &funcs)
{
    std::string text;
    for (const PluginEntry &entry : Entries)
        if (entryIn(&funcs, entry))
            text += (text.empty() ? "" : " ") + std::string(entry.name);
    return "entries {" + text + "}";
}
