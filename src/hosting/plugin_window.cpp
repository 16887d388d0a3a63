// Placeholder until the plug-in window lands: every operation fails.
#include "hosting/plugin_window.h"
#include "service/request_handlers.h"

int32_t nativeSetWindow(JavaHandle *) { return 0; }
int32_t nativeWindowCheck(JavaHandle *) { return 0; }
void handleSetWindow(SetWindowRequest *) {}
