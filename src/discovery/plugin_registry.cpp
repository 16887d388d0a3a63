// The process-wide PluginList: its registration from Java's directories,
// its lookup by MIME type, and its release when the library is detached.
#include <stdlib.h>
#include <string.h>

#include "binding/conversions.h"
#include "discovery/plugin_registry.h"

PointerList *PluginList = nullptr;

/* TLPlugin.nativeRegisterPlugins */
void nativeRegisterPlugins(JavaHandle *self, JavaHandle *directories)
{
    (void)self;
    // Each registration replaces the whole list, even when it finds nothing.
    releasePluginList();
    PluginList = pointerListCreate(10, 10);
    if (!PluginList || !directories)
        return;
    char **entries = nativeStringArrayFromJava(directories);
    if (!entries)
        return;
    int32_t count = static_cast<int32_t>(javaArrayLength(directories));
    for (int32_t i = 0; i < count; i++) {
        if (entries[i])
            scanPluginDirectory(PluginList, entries[i]);
    }
    freeNativeStringArray(count, entries);
}

/* TLPlugin.nativeFindPlugin */
JavaHandle *nativeFindPlugin(JavaHandle *self, JavaHandle *mimeType)
{
    (void)self;
    if (!PluginList)
        return nullptr;
    char *request = nativeStringFromJava(mimeType);
    if (!request)
        return nullptr;
    JavaHandle *result = nullptr;
    // Only the odd slots hold types; the path of each is the slot before.
    // The walk reads the item array itself: a lookup compares every type
    // up to the match, and the checked accessor would cost a call for each.
    void *const *items = PluginList->items;
    int32_t count = PluginList->count;
    for (int32_t slot = 1; slot < count; slot += 2) {
        if (strcmp(static_cast<const char *>(items[slot]), request) == 0) {
            result = javaStringFromNative(static_cast<const char *>(items[slot - 1]));
            break;
        }
    }
    free(request);
    return result;
}

/* releasePluginList */
void releasePluginList(void)
{
    pointerListDestroy(PluginList);
    PluginList = nullptr;
}
