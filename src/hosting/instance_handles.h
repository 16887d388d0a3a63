// The NPP handles that the library hands out, one per instance: made with the
// PluginRecord and released with it. The host services that read through an
// NPP a plug-in passes (the Java object in its ndata) look it up here first,
// so that a stale handle (of an instance already released) or a wild one is
// never read through.
#pragma once
#include "binding/java_runtime.h"
#include "hosting/npapi.h"

// A new, zeroed NPP whose ndata names the TLPlugin object; null when no
// memory is left.
NPP newInstanceHandle(JavaHandle *pluginObject);
// Releases a handle that newInstanceHandle made; null is ignored.
void releaseInstanceHandle(NPP instance);
// The TLPlugin object of a handle that newInstanceHandle made and that is not
// released yet; null for every other value, null included, and for a handle
// whose ndata is null. Reads nothing through any other value.
JavaHandle *javaObjectOfInstance(NPP instance);
