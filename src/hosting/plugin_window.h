// The plug-in's child window inside the Java component's window.
#pragma once
#include <stdint.h>

#include "binding/java_runtime.h"
#include "hosting/plugin_record.h"

struct SetWindowRequest {
    PluginRecord *plugin;
    int32_t status;
};
static_assert(sizeof(SetWindowRequest) == 8, "request records are runs of 32-bit words");

int32_t nativeSetWindow(JavaHandle *self);
int32_t nativeWindowCheck(JavaHandle *self);
