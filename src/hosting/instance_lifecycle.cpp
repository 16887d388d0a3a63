// Placeholder until instance hosting lands: every operation fails and every
// handler turns its request away.
#include "hosting/instance_lifecycle.h"
#include "service/request_handlers.h"

int32_t nativeInitPlugin(JavaHandle *, JavaHandle *, int32_t) { return 0; }
int32_t nativeStartPlugin(JavaHandle *) { return 0; }
void nativeDisposePlugin(JavaHandle *, int32_t) {}
void handleInitModule(InitModuleRequest *) {}
void handleNewInstance(NewInstanceRequest *) {}
void handleDestroy(DestroyRequest *) {}
