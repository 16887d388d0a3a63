// The browser's plug-in directory and the host's cache directory.
#pragma once
#include "binding/java_runtime.h"

// The browser's install directory followed by \program\plugins; null when a key
// or the value cannot be read.
JavaHandle *nativeGetPluginDir(JavaHandle *self);
// The temporary folder's path with TLPluginCache\ appended; null when that path
// cannot be had within MAX_PATH.
JavaHandle *nativeGetCacheDir(JavaHandle *self);
