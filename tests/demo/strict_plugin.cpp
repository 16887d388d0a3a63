// A plug-in module built for a later version of the API, whose host table
// is longer: its NP_Initialize refuses a table shorter than the one it was
// built against, as such plug-ins answer this host. Built with
// INITIALIZE_FAULTS, its NP_Initialize faults instead of answering.
#include <windows.h>

#include "hosting/npapi.h"

namespace {

// The size of the host table that the module was built against.
const uint16_t WantedTableSize = 88;

#ifdef INITIALIZE_FAULTS
int *volatile WildPointer = reinterpret_cast<int *>(0x10);
#endif

} // namespace

extern "C" NPError WINAPI NP_GetEntryPoints(NPPluginFuncs *) { return NPERR_NO_ERROR; }

extern "C" NPError WINAPI NP_Initialize(NPNetscapeFuncs *host)
{
#ifdef INITIALIZE_FAULTS
    *WildPointer = 1;
#endif
    return host && host->size >= WantedTableSize ? NPERR_NO_ERROR : NPERR_INVALID_FUNCTABLE_ERROR;
}

extern "C" NPError WINAPI NP_Shutdown(void) { return NPERR_NO_ERROR; }
