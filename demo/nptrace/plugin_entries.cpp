// The plug-in's entries as the library calls them through the proxy: each
// logs its arguments, calls the real plug-in's entry with the library's own
// pointers unchanged, and logs the answer.
#include "np_values.h"
#include "proxy_tables.h"
#include "trace_format.h"
#include "trace_writer.h"

namespace {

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
NPError traceNew(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char *argn[], char *argv[],
                 NPSavedData *saved)
{
    uint32_t ticket = traceBegin("NPP_New(" + traceText(pluginType) + ", " + nppOf(instance) + ", mode " +
                                 traceMode(mode) + ", argc " + std::to_string(argc) + ", " +
                                 embedArguments(argc, argn, argv) + ", saved " + tracePointer(saved) + ")");
    NPError result = RealFuncs.newp(pluginType, instance, mode, argc, argn, argv, saved);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_Destroy */
NPError traceDestroy(NPP instance, NPSavedData **save)
{
    uint32_t ticket = traceBegin("NPP_Destroy(" + nppOf(instance) + ", save " + tracePointer(save) + ")");
    NPError result = RealFuncs.destroy(instance, save);
    std::string saved = "null";
    if (save && *save)
        saved = tracePointer(*save) + " {len " + std::to_string((*save)->len) + "}";
    traceEnd(ticket, std::to_string(result) + ", saved data " + saved);
    return result;
}

/* NPP_SetWindow */
NPError traceSetWindow(NPP instance, NPWindow *window)
{
    uint32_t ticket = traceBegin("NPP_SetWindow(" + nppOf(instance) + ", " + traceWindow(window) + ")");
    NPError result = RealFuncs.setwindow(instance, window);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_NewStream */
NPError traceNewStream(NPP instance, NPMIMEType type, NPStream *stream, NPBool seekable, uint16_t *stype)
{
    uint32_t ticket = traceBegin("NPP_NewStream(" + nppOf(instance) + ", " + traceText(type) + ", stream " +
                                 traceStream(stream) + ", seekable " + std::to_string(seekable) + ", stype " +
                                 (stype ? traceStreamType(*stype) : "null") + ")");
    NPError result = RealFuncs.newstream(instance, type, stream, seekable, stype);
    traceEnd(ticket, std::to_string(result) + ", stype " + (stype ? traceStreamType(*stype) : "null"));
    return result;
}

/* NPP_DestroyStream */
NPError traceDestroyStream(NPP instance, NPStream *stream, NPReason reason)
{
    uint32_t ticket = traceBegin("NPP_DestroyStream(" + nppOf(instance) + ", stream " + traceStreamName(stream) +
                                 ", reason " + traceReason(reason) + ")");
    NPError result = RealFuncs.destroystream(instance, stream, reason);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_StreamAsFile */
void traceStreamAsFile(NPP instance, NPStream *stream, const char *fname)
{
    uint32_t ticket = traceBegin("NPP_StreamAsFile(" + nppOf(instance) + ", stream " + traceStreamName(stream) +
                                 ", fname " + traceText(fname) + ")");
    RealFuncs.asfile(instance, stream, fname);
    traceEnd(ticket, "");
}

/* NPP_WriteReady */
int32_t traceWriteReady(NPP instance, NPStream *stream)
{
    uint32_t ticket = traceBegin("NPP_WriteReady(" + nppOf(instance) + ", stream " + traceStreamName(stream) + ")");
    int32_t result = RealFuncs.writeready(instance, stream);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_Write */
int32_t traceWrite(NPP instance, NPStream *stream, int32_t offset, int32_t len, void *buffer)
{
    uint32_t ticket = traceBegin("NPP_Write(" + nppOf(instance) + ", stream " + traceStreamName(stream) +
                                 ", offset " + std::to_string(offset) + ", len " + std::to_string(len) +
                                 ", buffer " + traceBytes(buffer, len) + ")");
    int32_t result = RealFuncs.write(instance, stream, offset, len, buffer);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_Print */
void tracePrint(NPP instance, void *platformPrint)
{
    uint32_t ticket = traceBegin("NPP_Print(" + nppOf(instance) + ", platformPrint " + tracePointer(platformPrint) +
                                 ")");
    RealFuncs.print(instance, platformPrint);
    traceEnd(ticket, "");
}

/* NPP_HandleEvent */
int16_t traceHandleEvent(NPP instance, void *event)
{
    uint32_t ticket = traceBegin("NPP_HandleEvent(" + nppOf(instance) + ", event " + tracePointer(event) + ")");
    int16_t result = RealFuncs.event(instance, event);
    traceEnd(ticket, std::to_string(result));
    return result;
}

/* NPP_URLNotify */
void traceURLNotify(NPP instance, const char *url, NPReason reason, void *notifyData)
{
    uint32_t ticket = traceBegin("NPP_URLNotify(" + nppOf(instance) + ", " + traceText(url) + ", reason " +
                                 traceReason(reason) + ", notifyData " + tracePointer(notifyData) + ")");
    RealFuncs.urlnotify(instance, url, reason, notifyData);
    traceEnd(ticket, "");
}

// The forwarder when the real plug-in has the entry, else null, so that the
// library sees the same gaps it would see without the proxy.
template <typename Entry> Entry forwarderIf(Entry real, Entry forwarder) { return real ? forwarder : nullptr; }

} // namespace

/* offerPluginEntries */
void offerPluginEntries(NPPluginFuncs *libraryTable, const NPPluginFuncs &offered)
{
    libraryTable->newp = forwarderIf(offered.newp, traceNew);
    libraryTable->destroy = forwarderIf(offered.destroy, traceDestroy);
    libraryTable->setwindow = forwarderIf(offered.setwindow, traceSetWindow);
    libraryTable->newstream = forwarderIf(offered.newstream, traceNewStream);
    libraryTable->destroystream = forwarderIf(offered.destroystream, traceDestroyStream);
    libraryTable->asfile = forwarderIf(offered.asfile, traceStreamAsFile);
    libraryTable->writeready = forwarderIf(offered.writeready, traceWriteReady);
    libraryTable->write = forwarderIf(offered.write, traceWrite);
    libraryTable->print = forwarderIf(offered.print, tracePrint);
    libraryTable->event = forwarderIf(offered.event, traceHandleEvent);
    libraryTable->urlnotify = forwarderIf(offered.urlnotify, traceURLNotify);
}
