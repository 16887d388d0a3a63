// The two tables the proxy stands between, both owned by proxy_module.cpp:
// every entry the real plug-in has offered in its NP_GetEntryPoints, and the host
// table the library handed to NP_Initialize, copied as plug-ins copy it.
// The forwarders read them on the service thread, where every call of a
// plug-in entry and every host service runs.
#pragma once
#include "hosting/npapi.h"

extern NPPluginFuncs RealFuncs;
extern NPNetscapeFuncs LibraryHost;

// Puts into the library's table a tracing forwarder for every entry that the
// real plug-in filled in `offered`, and null for every entry it left null.
// RealFuncs must hold every entry offered.
void offerPluginEntries(NPPluginFuncs *libraryTable, const NPPluginFuncs &offered);
// Fills the table handed to the real plug-in: header as in LibraryHost, a
// tracing forwarder for every service LibraryHost offers, null for the rest.
void fillProxyHost(NPNetscapeFuncs *proxyHost);
