// The plug-in registry: which module handles which MIME type.
#pragma once
#include <stdint.h>

#include "binding/java_runtime.h"
#include "discovery/pointer_list.h"

// Pairs of (module path, MIME type) strings in registration order; null
// before the first registration.
extern PointerList *PluginList;

// Replaces the PluginList with the pairs of the directories' modules; reports
// nothing (no list when it cannot be made, an empty one for a null array).
void nativeRegisterPlugins(JavaHandle *self, JavaHandle *directories);
// The path of the first module that declared the type; null when none did, with
// no list, or when the type cannot be converted.
JavaHandle *nativeFindPlugin(JavaHandle *self, JavaHandle *mimeType);

// 1 for a directory entry name that may be a plug-in module: np*.dll in any
// letter case, at least six characters; nothing else about the entry is looked at.
int32_t isPluginCandidate(const char *name);

// Adds the pairs of the directory's candidates. 1 when the directory's
// entries were read (an empty directory included); 0 when they could not be:
// a null argument, a path too long for the file functions, or a directory
// that does not exist or cannot be searched. Registration ignores the answer;
// a host that lists the directories tells its user.
int32_t scanPluginDirectory(PointerList *list, const char *directory);
void registerPluginModule(PointerList *list, const char *directoryWithSeparator, const char *name);
void splitMimeTypes(PointerList *list, const char *modulePath, const char *value, uint32_t valueLength);

// Destroys the PluginList, if there is one; called when the library is detached.
void releasePluginList(void);
