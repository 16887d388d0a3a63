// A structural check of a module's version block before the platform walks it.
#pragma once
#include <stdint.h>

// 1 when block (size bytes, as GetFileVersionInfoSizeA sized it and
// GetFileVersionInfoA filled it) is a well-formed tree of 32-bit version
// nodes that VerQueryValueA can walk and convert without leaving the block;
// 0 otherwise.
int32_t versionBlockIsSound(const void *block, uint32_t size);

// The version block of the module file at modulePath, read and checked: a new
// block for VerQueryValueA, released with free, or null when the file has
// none, it cannot be read, memory runs out or the block is not sound.
void *readVersionBlock(const char *modulePath);
