// The library's table of plug-in modules as the containment tests reach it:
// isPluginModule, pluginModuleQuarantined, rememberPluginModule. Included
// from here alone, so that the header's place is named once.
#pragma once
#include "guard/guard.h"
#include "guard/plugin_modules.h"
