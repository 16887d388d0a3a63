// The browser's plug-in directory and the host's cache directory.
#pragma once
#include "binding/java_runtime.h"

JavaHandle *nativeGetPluginDir(JavaHandle *self);
JavaHandle *nativeGetCacheDir(JavaHandle *self);
