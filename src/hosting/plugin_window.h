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

// A window description as a PluginRecord owns it: the record's npWindow
// names the NPWindow at its start. The plug-in may keep the pointer it was
// last handed in NPP_SetWindow, and a request that reaches no plug-in call
// leaves it holding an older description than the record's, so each
// description also names the one the plug-in holds (possibly itself), and
// that one stays alive until a later NPP_SetWindow or the instance's end.
struct WindowDescription {
    NPWindow window;
    NPWindow *pluginHolds; // null while the plug-in holds none
};

// Frees the record's description and the one the plug-in holds.
void releaseWindowDescriptions(PluginRecord *record);

// 1 when the plug-in's window is in place; 0 with no host window, no record, or
// when the window request fails.
int32_t nativeSetWindow(JavaHandle *self);
// The record's windowSet; 0 with no record.
int32_t nativeWindowCheck(JavaHandle *self);
