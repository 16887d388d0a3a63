// The handed-out NPP handles, kept on one list. Each handle sits in a block
// of its own with the list's links, so noting it takes no allocation beyond
// the one the handle needs anyway; a lookup compares addresses only. A
// plug-in may call the services from threads of its own while Java disposes
// of an instance, so the list and the read of ndata go under one lock.
#include "hosting/instance_handles.h"

#include <stdlib.h>

#include <windows.h>

struct HandedOutInstance {
    HandedOutInstance *next;
    HandedOutInstance *previous;
    NPP_t handle;
};

static SRWLOCK HandlesLock = SRWLOCK_INIT;
static HandedOutInstance *Handles = nullptr;

/* newInstanceHandle */
NPP newInstanceHandle(JavaHandle *pluginObject)
{
    HandedOutInstance *block = static_cast<HandedOutInstance *>(calloc(1, sizeof(HandedOutInstance)));
    if (!block)
        return nullptr;
    block->handle.ndata = pluginObject;
    AcquireSRWLockExclusive(&HandlesLock);
    block->next = Handles;
    if (Handles)
        Handles->previous = block;
    Handles = block;
    ReleaseSRWLockExclusive(&HandlesLock);
    return &block->handle;
}

/* releaseInstanceHandle */
void releaseInstanceHandle(NPP instance)
{
    if (!instance)
        return;
    // Found on the list before it is unlinked: a value that is no handle
    // of ours is left alone.
    HandedOutInstance *found = nullptr;
    AcquireSRWLockExclusive(&HandlesLock);
    for (HandedOutInstance *block = Handles; block; block = block->next) {
        if (&block->handle != instance)
            continue;
        if (block->previous)
            block->previous->next = block->next;
        else
            Handles = block->next;
        if (block->next)
            block->next->previous = block->previous;
        found = block;
        break;
    }
    ReleaseSRWLockExclusive(&HandlesLock);
    free(found);
}

/* javaObjectOfInstance */
JavaHandle *javaObjectOfInstance(NPP instance)
{
    if (!instance)
        return nullptr;
    JavaHandle *object = nullptr;
    AcquireSRWLockShared(&HandlesLock);
    for (HandedOutInstance *block = Handles; block; block = block->next) {
        if (&block->handle == instance) {
            object = static_cast<JavaHandle *>(block->handle.ndata);
            break;
        }
    }
    ReleaseSRWLockShared(&HandlesLock);
    return object;
}
