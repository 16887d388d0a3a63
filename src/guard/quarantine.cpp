// Release of a plug-in module's windows.
#include "guard/quarantine.h"

#include "guard/plugin_modules.h"
#include "guard/window_wraps.h"

/* releasePluginModuleWindows */
void releasePluginModuleWindows(HMODULE module)
{
    if (isPluginModule(module))
        silenceModuleWindows(module);
}
