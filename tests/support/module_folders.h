// Folders of test modules for the discovery tests: copies of the built
// mime_*.dll modules under the names a test chooses.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "binding/java_runtime.h"

// (built module without ".dll", name of the copy)
typedef std::vector<std::pair<const char *, const char *>> ModuleCopies;

// A new temporary folder holding the copies; removed by removeTree.
std::string folderWith(const ModuleCopies &copies);

// The PluginList's items, in order; empty when there is no list.
std::vector<std::string> pluginListItems();

// nativeFindPlugin's answer as text, "(null)" for a null result.
std::string findPlugin(const char *mimeType);

// nativeRegisterPlugins with a String[] of the directories (null entries
// stay null).
void registerDirectories(const std::vector<const char *> &directories);
