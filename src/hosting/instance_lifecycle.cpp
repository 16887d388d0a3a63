// The life of a plug-in instance: loading and initialising its module and
// attaching a PluginRecord, creating the instance with NPP_New, and
// destroying it, shutting the module down or releasing it.
#include "hosting/instance_lifecycle.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "binding/conversions.h"
#include "hosting/instance_handles.h"
#include "hosting/module_folder.h"
#include "hosting/netscape_funcs.h"
#include "guard/plugin_dlls.h"
#include "guard/plugin_imports.h"
#include "guard/quarantine.h"
#include "hosting/plugin_entry.h"
#include "hosting/plugin_window.h"
#include "service/request_handlers.h"

// A module export as a function of the given type, or null.
template <typename Function> static Function moduleExport(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

/* TLPlugin.nativeInitPlugin */
int32_t nativeInitPlugin(JavaHandle *self, JavaHandle *modulePath, int32_t skipInitialize)
{
    // The object may hold the record of an earlier dispose, already freed.
    // Cleared before anything can fail, so that an init that attaches nothing
    // leaves "no record" and the dispose after it does nothing. Without an
    // object the request below is turned away, as before.
    if (self)
        setJavaField(self, TLPlugin_nativeRecord, 0);
    char *path = nativeStringFromJava(modulePath);
    if (!path)
        return 0;
    InitModuleRequest request = {self, path, skipInitialize ? 1 : 0, REQ_NOT_HANDLED};
    sendRequest(REQ_INIT_MODULE, &request);
    free(path);
    return request.status == REQ_OK;
}

// Builds the record and loads the module; false at the first step that fails,
// leaving what was built attached for nativeDisposePlugin to release.
static bool initModule(InitModuleRequest *request, const ModuleFolder *folder)
{
    PluginRecord *record = static_cast<PluginRecord *>(calloc(1, sizeof(PluginRecord)));
    if (!record)
        return false;
    // Attached before anything can fail, so that dispose finds every part.
    setJavaField(request->pluginObject, TLPlugin_nativeRecord, wordFromPointer(record));
    record->instance = newInstanceHandle(request->pluginObject);
    if (!record->instance)
        return false;
    // With room after it for a plug-in that fills a later, longer table; the
    // size word gives 0.9's size all the same, and is never read back.
    record->pluginFuncs = static_cast<NPPluginFuncs *>(calloc(1, NPTableRoom));
    if (!record->pluginFuncs)
        return false;
    record->pluginFuncs->size = sizeof(NPPluginFuncs);
    record->pluginFuncs->version = NP_VERSION_09;
    record->browserFuncs = sharedNetscapeFuncs();
    // The DLLs that the load maps from outside the system's folders are the
    // module's (its imports, and what its DLL entry loads).
    beginPluginLoad();
    record->module = loadModuleInFolder(folder);
    endPluginLoad(record->module);
    if (!record->module)
        return false;
    // Counted for the module's windows when its last load goes; a module
    // that cannot be noted is still served, only a fault in it is declined.
    rememberPluginModule(record->module);
    // Before its first entry, at every load: a module freed and loaded
    // again comes back with its imports as the loader bound them.
    interceptPluginImports(record->module);
    // A module that has faulted before is not called again; it stays loaded.
    if (pluginModuleQuarantined(record->module))
        return false;
    auto getEntryPoints = moduleExport<NP_GetEntryPointsFunc>(record->module, "NP_GetEntryPoints");
    NPError error = NPERR_GENERIC_ERROR;
    if (!getEntryPoints || !callPlugin(record->module, [&] { error = getEntryPoints(record->pluginFuncs); }) ||
        error != NPERR_NO_ERROR)
        return false;
    if (request->skipInitialize)
        return true;
    auto initialize = moduleExport<NP_InitializeFunc>(record->module, "NP_Initialize");
    error = NPERR_GENERIC_ERROR;
    return initialize && callPlugin(record->module, [&] { error = initialize(record->browserFuncs); }) &&
           error == NPERR_NO_ERROR;
}

/* handleInitModule */
void handleInitModule(InitModuleRequest *request)
{
    if (!request || !request->pluginObject || !request->modulePath)
        return;
    // The module's folder is searched first from its load through
    // NP_Initialize; the process's search order is as before afterwards.
    ModuleFolder folder;
    enterModuleFolder(&folder, request->modulePath);
    request->status = initModule(request, &folder) ? REQ_OK : REQ_FAILED;
    leaveModuleFolder(&folder);
}

// A String[] field converted over the array's own length; null when it is
// absent or when a present element could not be copied, so that a lack of
// memory fails the start rather than handing the plug-in a null string.
static char **argumentArray(JavaHandle *self, int field, uint32_t *length)
{
    JavaHandle *array = javaObjectField(self, field);
    if (!array)
        return nullptr;
    char **strings = nativeStringArrayFromJava(array);
    if (!strings)
        return nullptr;
    uint32_t count = javaArrayLength(array);
    JavaHandle **elements = static_cast<JavaHandle **>(javaArrayBody(array));
    for (uint32_t i = 0; i < count; i++) {
        if (elements[i] && !strings[i]) {
            freeNativeStringArray(static_cast<int32_t>(count), strings);
            return nullptr;
        }
    }
    *length = count;
    return strings;
}

/* TLPlugin.nativeStartPlugin */
int32_t nativeStartPlugin(JavaHandle *self)
{
    PluginRecord *record = pluginRecordOf(self);
    int32_t argCount = javaField(self, TLPlugin_argCount);
    uint32_t nameCount = 0;
    uint32_t valueCount = 0;
    char **names = argumentArray(self, TLPlugin_argNames, &nameCount);
    char **values = argumentArray(self, TLPlugin_argValues, &valueCount);
    JavaHandle *mimeObject = javaObjectField(self, TLPlugin_mimeType);
    char *mimeType = nativeStringFromJava(mimeObject);
    // NPP_New reads argCount entries of each array: a count beyond either
    // array, or one the plug-in's 16-bit count cannot hold, is refused. A
    // MIME type that is present but could not be copied fails too.
    bool usable = names && values && argCount >= 0 && argCount <= INT16_MAX &&
                  static_cast<uint32_t>(argCount) <= nameCount && static_cast<uint32_t>(argCount) <= valueCount &&
                  (mimeType || !mimeObject);
    NewInstanceRequest request = {record, mimeType, NP_EMBED, argCount, names, values, nullptr, REQ_NOT_HANDLED};
    if (usable)
        sendRequest(REQ_NEW_INSTANCE, &request);
    free(mimeType);
    // Each array is released over its own length, so that elements beyond a
    // smaller argCount are not lost.
    freeNativeStringArray(static_cast<int32_t>(nameCount), names);
    freeNativeStringArray(static_cast<int32_t>(valueCount), values);
    return request.status == REQ_OK;
}

/* handleNewInstance */
void handleNewInstance(NewInstanceRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs)
        return;
    PluginRecord *record = request->plugin;
    auto newp = pluginEntry(record, record->pluginFuncs->newp);
    if (!newp) {
        request->status = REQ_FAILED;
        return;
    }
    NPError result = NPERR_GENERIC_ERROR;
    callPlugin(record->module, [&] {
        result = newp(request->mimeType, record->instance, static_cast<uint16_t>(request->mode),
                      static_cast<int16_t>(request->argCount), request->argNames, request->argValues, request->saved);
    });
    request->status = result == NPERR_NO_ERROR ? REQ_OK : REQ_FAILED;
}

/* TLPlugin.nativeDisposePlugin */
void nativeDisposePlugin(JavaHandle *self, int32_t shutdownModule)
{
    PluginRecord *record = pluginRecordOf(self);
    if (!record)
        return;
    bool releasing = !shutdownModule && record->module && !pluginModuleQuarantined(record->module);
    DestroyRequest request = {record, nullptr, releasing ? 1 : 0};
    sendRequest(REQ_DESTROY, &request);
    if (record->pluginFuncs) {
        // From newp through urlnotify; size, version and javaClass stay.
        NPPluginFuncs *funcs = record->pluginFuncs;
        memset(&funcs->newp, 0, offsetof(NPPluginFuncs, javaClass) - offsetof(NPPluginFuncs, newp));
    }
    // Refused by Win32 unless this is the service thread, which made the
    // window; the child then goes with its parent, the host window.
    if (record->childWindow)
        DestroyWindow(record->childWindow);
    // A quarantined module is neither shut down nor unloaded: threads that
    // it made may still run its code. The mark is read again: the destroy
    // may have been its fault.
    if (record->module && !pluginModuleQuarantined(record->module)) {
        if (shutdownModule) {
            // The module keeps this load: a later init of the same path
            // finds it still initialised. Its answer changes nothing here.
            auto shutdown = moduleExport<NP_ShutdownFunc>(record->module, "NP_Shutdown");
            if (shutdown)
                callPluginOnJavaThread(record->module, [&] { shutdown(); });
        } else {
            bool lastLoad = forgetPluginLoad(record->module) == 0;
            // Unpatched only afterwards: DllMain may still give the
            // module's windows back as it goes.
            FreeLibrary(record->module);
            releasePluginImports(record->module, lastLoad);
        }
    }
    // The host table is shared by every record and is never released.
    free(record->pluginFuncs);
    releaseWindowDescriptions(record);
    releaseInstanceHandle(record->instance);
    free(record);
}

// Calls NPP_Destroy. Its answer is not used: the instance goes whatever it
// says. After a fault, whatever it left in saved is not trusted to be freed.
static void destroyInstance(DestroyRequest *request)
{
    PluginRecord *record = request->plugin;
    auto destroy = pluginEntry(record, record->pluginFuncs->destroy);
    if (!destroy)
        return;
    if (callPlugin(record->module, [&] { destroy(record->instance, &request->saved); }) && request->saved) {
        // Made by the plug-in with NPN_MemAlloc, the standard allocator.
        free(request->saved->buf);
        free(request->saved);
    }
}

/* handleDestroy */
void handleDestroy(DestroyRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs)
        return;
    destroyInstance(request);
    // Plug-ins subclass their child window and seldom give it back. When
    // this record holds the library's last load of the module, the disposing
    // thread unmaps its code next: every window that still runs it gets back
    // the procedure it was made with first, here on the thread that runs
    // the windows. Windows of instances that still hold a load keep theirs.
    HMODULE module = request->plugin->module;
    if (request->releaseModule && !pluginModuleQuarantined(module) && pluginModuleLoads(module) == 1)
        releasePluginModuleWindows(module);
}
