// The two tables the proxy stands between, both owned by proxy_module.cpp:
// the real plug-in's entries, filled by its NP_GetEntryPoints, and the host
// table the library handed to NP_Initialize, copied as plug-ins copy it.
// The forwarders read them on the service thread, where every call of a
// plug-in entry and every host service runs.
#pragma once
#include "hosting/npapi.h"

extern NPPluginFuncs RealFuncs;
extern NPNetscapeFuncs LibraryHost;

// Puts into the library's table a tracing forwarder for every entry that the
// real plug-in filled in RealFuncs, and null for every entry it left null.
void offerPluginEntries(NPPluginFuncs *libraryTable);
// Fills the table handed to the real plug-in: header as in LibraryHost, a
// tracing forwarder for every service LibraryHost offers, null for the rest.
void fillProxyHost(NPNetscapeFuncs *proxyHost);
