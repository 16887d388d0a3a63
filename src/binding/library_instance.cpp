// Storage of the library's module instance handle.
#include "binding/library_instance.h"

HINSTANCE LibraryInstance = nullptr;
