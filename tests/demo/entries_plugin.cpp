// A plug-in module that keeps the pointer to its plug-in table, as plug-ins
// of the era did, in one of three shapes chosen when it is built:
// LATE_URLNOTIFY fills urlnotify only in NP_Initialize, through the pointer it
// kept; NO_URLNOTIFY never fills it; LATER_ENTRIES fills it at once and, as a
// plug-in built against later headers, writes the table's room after its 52
// bytes and reads the host table's room after its 68. Its NPP_New reports in
// its status what it finds in both tables, and asks for "sample-more.txt"
// with a notify request; its NPP_URLNotify reports the answer.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "hosting/npapi.h"

namespace {

NPPluginFuncs *Table;
NPNetscapeFuncs *Host;

// The byte that LATER_ENTRIES writes over the plug-in table's room.
const unsigned char RoomByte = 0xA5;

void entriesURLNotify(NPP instance, const char *url, NPReason reason, void *)
{
    char message[160];
    snprintf(message, sizeof message, "npentries: urlnotify for %s, reason %u", url ? url : "(null)", unsigned(reason));
    Host->status(instance, message);
}

// What the plug-in finds in its tables: the header it was given and, with
// LATER_ENTRIES, whether the rooms still hold what it wrote and nothing else.
void reportTables(NPP instance)
{
    char message[200];
    const char *urlnotify = Table->urlnotify == entriesURLNotify ? "ours" : "null";
    int length = snprintf(message, sizeof message, "npentries: table size %u, version %u, urlnotify %s",
                          unsigned(Table->size), unsigned(Table->version), urlnotify);
#ifdef LATER_ENTRIES
    const unsigned char *room = reinterpret_cast<const unsigned char *>(Table) + sizeof(NPPluginFuncs);
    size_t kept = 0;
    while (kept < NPTableRoom - sizeof(NPPluginFuncs) && room[kept] == RoomByte)
        ++kept;
    const unsigned char *hostRoom = reinterpret_cast<const unsigned char *>(Host) + sizeof(NPNetscapeFuncs);
    size_t zero = 0;
    while (zero < NPTableRoom - sizeof(NPNetscapeFuncs) && hostRoom[zero] == 0)
        ++zero;
    snprintf(message + length, sizeof message - length, ", %u bytes of its room kept, %u of the host's zero",
             static_cast<unsigned>(kept), static_cast<unsigned>(zero));
#else
    (void)length;
#endif
    Host->status(instance, message);
}

NPError entriesNew(NPMIMEType, NPP instance, uint16_t, int16_t, char *[], char *[], NPSavedData *)
{
    reportTables(instance);
    Host->geturlnotify(instance, "sample-more.txt", nullptr, reinterpret_cast<void *>(0x5EED));
    return NPERR_NO_ERROR;
}

NPError entriesDestroy(NPP, NPSavedData **) { return NPERR_NO_ERROR; }
NPError entriesSetWindow(NPP, NPWindow *) { return NPERR_NO_ERROR; }
NPError entriesNewStream(NPP, NPMIMEType, NPStream *, NPBool, uint16_t *) { return NPERR_NO_ERROR; }
NPError entriesDestroyStream(NPP, NPStream *, NPReason) { return NPERR_NO_ERROR; }
int32_t entriesWriteReady(NPP, NPStream *) { return 0x0FFFFFFF; }
int32_t entriesWrite(NPP, NPStream *, int32_t, int32_t length, void *) { return length; }

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *funcs)
{
    Table = funcs;
    funcs->newp = entriesNew;
    funcs->destroy = entriesDestroy;
    funcs->setwindow = entriesSetWindow;
    funcs->newstream = entriesNewStream;
    funcs->destroystream = entriesDestroyStream;
    funcs->writeready = entriesWriteReady;
    funcs->write = entriesWrite;
#ifdef LATER_ENTRIES
    funcs->urlnotify = entriesURLNotify;
    memset(reinterpret_cast<char *>(funcs) + sizeof(NPPluginFuncs), RoomByte, NPTableRoom - sizeof(NPPluginFuncs));
#endif
    return NPERR_NO_ERROR;
}

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *host)
{
    Host = host;
#ifdef LATE_URLNOTIFY
    Table->urlnotify = entriesURLNotify;
#endif
    return host ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
