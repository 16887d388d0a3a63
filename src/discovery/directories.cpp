// Placeholder until the directories land: every operation fails.
#include "discovery/directories.h"

JavaHandle *nativeGetPluginDir(JavaHandle *) { return nullptr; }
JavaHandle *nativeGetCacheDir(JavaHandle *) { return nullptr; }
