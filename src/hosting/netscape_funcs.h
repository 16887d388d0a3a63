// The host services that a plug-in module reaches through the table it gets
// in NP_Initialize, and the filling of that table.
#pragma once
#include "hosting/npapi.h"

// Writes size, version and the sixteen services into a zero-filled table.
void FillNetscapeFuncs(NPNetscapeFuncs *table);

// The one host table that every PluginRecord hands to its module. A module
// keeps the table that NP_Initialize handed it for as long as it stays
// loaded, and one module serves several records through separate loads, so
// the table is never released; it is complete before any code of the library
// runs, and its contents are the same for every record. Zeroed room follows
// it up to NPTableRoom bytes.
NPNetscapeFuncs *sharedNetscapeFuncs();

NPError NPN_GetURL(NPP instance, const char *url, const char *window);
NPError NPN_PostURL(NPP instance, const char *url, const char *window, uint32_t len, const char *buf,
                    NPBool file);
NPError NPN_RequestRead(NPStream *stream, NPByteRange *rangeList);
NPError NPN_NewStream(NPP instance, NPMIMEType type, const char *window, NPStream **stream);
int32_t NPN_Write(NPP instance, NPStream *stream, int32_t len, void *buffer);
// Defined with the streams (stream_lifetime.cpp): it sets the mark that
// nativeStreamStatus reads.
NPError NPN_DestroyStream(NPP instance, NPStream *stream, NPReason reason);
void NPN_Status(NPP instance, const char *message);
const char *NPN_UserAgent(NPP instance);
void *NPN_MemAlloc(uint32_t size);
void NPN_MemFree(void *ptr);
uint32_t NPN_MemFlush(uint32_t size);
void *NPN_GetJavaEnv(void);
void *NPN_GetJavaPeer(NPP instance);
NPError NPN_GetURLNotify(NPP instance, const char *url, const char *target, void *notifyData);
NPError NPN_PostURLNotify(NPP instance, const char *url, const char *target, uint32_t len, const char *buf,
                          NPBool file, void *notifyData);
