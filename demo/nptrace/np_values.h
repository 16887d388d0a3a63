// NPAPI values as the proxy's trace lines spell them: the number and, where
// the API names it, the name (reason 0 (NPRES_DONE)).
#pragma once
#include <string>

#include "hosting/npapi.h"

std::string traceReason(NPReason reason);
std::string traceStreamType(uint16_t type);
std::string traceMode(uint16_t mode);
// A stream the host made: its address and the fields it set.
std::string traceStream(const NPStream *stream);
// A stream by its address and URL, for the calls after NPP_NewStream.
std::string traceStreamName(const NPStream *stream);
std::string traceWindow(const NPWindow *window);
