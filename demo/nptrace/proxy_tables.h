// The tables the proxy stands between. Each NP_GetEntryPoints of the library
// hands in a plug-in table of its own; the real plug-in gets one of the
// proxy's for it (a ProxyTable's `real`), which it may keep and fill later,
// and the library's gets the proxy's stubs for the entries the real one
// holds, brought up to date after every call through it. The host table the
// library handed to NP_Initialize is copied as plug-ins copy it. The
// forwarders run on the thread that calls them: the service thread for
// every plug-in entry, any thread for a host service.
#pragma once
#include <string>

#include "hosting/npapi.h"

extern NPNetscapeFuncs LibraryHost;

// The eleven entries of the plug-in table, newp to urlnotify.
const int PluginEntryCount = 11;

// One load's pair of tables, made at its NP_GetEntryPoints and never freed:
// the real plug-in may write into its table for as long as it is loaded,
// which is the process's life.
struct ProxyTable {
    // The library's table; null once the library has let it go (after its
    // NPP_Destroy), when the proxy must not write into it again.
    NPPluginFuncs *library;
    // The real plug-in's: NPTableRoom zeroed bytes but for the header that
    // the library gave, like the library's own, for plug-ins that write the
    // entries of later, longer tables.
    NPPluginFuncs *real;
    void *stubs[PluginEntryCount]; // this table's stub of each entry's forwarder
    uint32_t offered;              // bit i: entry i of `real` was set at the last update
};

// A pair for the library's table, `real` holding its header; null when
// there is no memory for it.
ProxyTable *newProxyTable(NPPluginFuncs *libraryTable);
// Brings the library's table up to date with the real one: the header as
// the plug-in left it, and the stub of every entry that the real table holds,
// null for the rest. With noteChanges, an entry that came or went since the
// last update gets a line of its own in the trace.
void updateLibraryTable(ProxyTable *table, bool noteChanges);
// "entries {newp destroy ...}": the entries that the table holds.
std::string offeredEntries(const NPPluginFuncs &funcs);
// Fills the table handed to the real plug-in: header as in LibraryHost, a
// tracing forwarder for every service LibraryHost offers, null for the rest.
void fillProxyHost(NPNetscapeFuncs *proxyHost);
