// Placeholder until the plug-in registry lands: every operation fails.
#include "discovery/plugin_registry.h"

PointerList *PluginList = nullptr;

void nativeRegisterPlugins(JavaHandle *, JavaHandle *) {}
JavaHandle *nativeFindPlugin(JavaHandle *, JavaHandle *) { return nullptr; }
void releasePluginList(void) {}
