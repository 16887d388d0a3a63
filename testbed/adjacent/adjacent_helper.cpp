// A helper DLL that a plug-in ships beside itself.
#define ADJACENT_BUILDING_HELPER
#include "adjacent_helper.h"

ADJACENT_HELPER_API int adjacentHelperAnswer() { return AdjacentHelperAnswer; }
