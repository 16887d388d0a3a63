// Where things are on this machine: the browser's plug-in directory, read
// from its install directory in the current user's registry, and the host's
// cache directory under the temporary folder. Nothing is created or checked.
#include "discovery/directories.h"

#include <windows.h>
#include <string.h>

#include "binding/conversions.h"

static const char pluginSuffix[] = "\\program\\plugins";
static const char cacheSuffix[] = "TLPluginCache\\";
// The registry value is read as at most 260 characters and their zero.
static const DWORD installDirectorySize = 261;

/* TLPlugin.nativeGetPluginDir */
JavaHandle *nativeGetPluginDir(JavaHandle *self)
{
    (void)self;
    static const char *const path[] = {"Software", "Netscape", "Netscape Navigator", "Main"};
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    for (const char *name : path) {
        HKEY next;
        LONG opened = RegOpenKeyExA(key, name, 0, KEY_READ, &next);
        // A read-only key is released either way; a failed close leaves
        // nothing for us to undo.
        RegCloseKey(key);
        if (opened != ERROR_SUCCESS)
            return nullptr;
        key = next;
    }
    // One byte beyond what the query may fill: data of any type, or a
    // string stored without its zero, may fill all 261 bytes, and the text
    // is then ended here rather than read past the buffer.
    BYTE data[installDirectorySize + 1];
    DWORD size = installDirectorySize;
    LONG queried = RegQueryValueExA(key, "Install Directory", nullptr, nullptr, data, &size);
    RegCloseKey(key);
    if (queried != ERROR_SUCCESS || size > installDirectorySize)
        return nullptr;
    data[size] = '\0';

    char result[installDirectorySize + sizeof pluginSuffix];
    size_t length = strlen(reinterpret_cast<const char *>(data));
    memcpy(result, data, length);
    memcpy(result + length, pluginSuffix, sizeof pluginSuffix);
    return javaStringFromNative(result);
}

/* TLPlugin.nativeGetCacheDir */
JavaHandle *nativeGetCacheDir(JavaHandle *self)
{
    (void)self;
    char result[MAX_PATH + sizeof cacheSuffix];
    DWORD length = GetTempPathA(MAX_PATH, result);
    // A path that does not fit comes back as the size it would need.
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    memcpy(result + length, cacheSuffix, sizeof cacheSuffix);
    return javaStringFromNative(result);
}
