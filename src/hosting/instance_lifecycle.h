// The life of a plug-in instance: loading and initialising its module,
// creating the instance, and destroying it again.
#pragma once
#include <stdint.h>

#include "binding/java_runtime.h"
#include "hosting/plugin_record.h"
#include "service/requests.h"

struct InitModuleRequest {
    JavaHandle *pluginObject; // no PluginRecord exists yet: the handler makes it
    char *modulePath;
    int32_t skipInitialize;
    int32_t status;
};

struct NewInstanceRequest {
    PluginRecord *plugin;
    char *mimeType;
    int32_t mode;
    int32_t argCount;
    char **argNames;
    char **argValues;
    NPSavedData *saved;
    int32_t status;
};

// Has no status word: its sender carries on whatever happened.
struct DestroyRequest {
    PluginRecord *plugin;
    NPSavedData *saved;
    int32_t releaseModule; // 1 when the dispose releases the record's load of the module
};

static_assert(sizeof(InitModuleRequest) == 16 && sizeof(NewInstanceRequest) == 32 &&
                  sizeof(DestroyRequest) == 12,
              "request records are runs of 32-bit words");

// 1 when the module is loaded and initialised; 0 when the path cannot be converted
// (nothing attached) or any step fails (the partly built record stays attached).
int32_t nativeInitPlugin(JavaHandle *self, JavaHandle *modulePath, int32_t skipInitialize);
// 1 when NPP_New succeeded; 0 with no record, arguments that cannot be converted,
// no entry or the plug-in's refusal.
int32_t nativeStartPlugin(JavaHandle *self);
// Destroys the instance and releases the record; nothing without a record.
void nativeDisposePlugin(JavaHandle *self, int32_t shutdownModule);
