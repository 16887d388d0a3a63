// Why nativeInitPlugin could not load a plug-in module, found out from
// outside the library: the host loads the module itself to tell a missing
// or unloadable file and missing exports, and learns what the module's
// NP_GetEntryPoints and NP_Initialize answered from the tracing proxy.
#pragma once
#include <string>

// The reason after "the plug-in PATH failed to load: ". Without a trace, the
// load is asked for once more through the proxy, its trace going nowhere.
std::string loadFailureReason(const std::string &modulePath);

// Which of the module's exports ("NP_GetEntryPoints", "NP_Initialize") a
// fault ended during the library's load that failed, learnt in the same way;
// empty when the proxy cannot tell.
std::string faultedLoadEntry(const std::string &modulePath);
