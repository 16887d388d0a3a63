// The table of loaded plug-in images. Entries live in fixed blocks that are
// never freed or moved, so readers walk them without a lock while writers,
// serialised among themselves, claim, fill and publish entries. Blocks come
// from the system's page allocator, not the C heap, whose lock a faulting
// thread may hold.
#include "guard/plugin_modules.h"

#include <stdint.h>

// An entry's life: free, being written, published; and, after the library
// released its last load, kept as the range the image lay in until the entry
// is needed again.
enum ImageState : LONG { IMAGE_FREE = 0, IMAGE_WRITING = 1, IMAGE_LIVE = 2, IMAGE_RELEASED = 3 };

struct PluginImage {
    volatile LONG state;
    uintptr_t base;
    DWORD size;  // SizeOfImage of its PE header
    DWORD stamp; // TimeDateStamp of its PE header
    volatile LONG loads;
    volatile LONG quarantined;
};

static const int ImagesPerBlock = 255;
struct ImageBlock {
    ImageBlock *volatile next;
    PluginImage images[ImagesPerBlock];
};

static ImageBlock FirstBlock;
static SRWLOCK WritersLock = SRWLOCK_INIT;

// The size and time stamp in the PE header at base; false when the memory
// there is no readable image header. Reads only after asking the system
// that the page is there, so it cannot fault.
static bool imageIdentity(uintptr_t base, DWORD *size, DWORD *stamp)
{
    MEMORY_BASIC_INFORMATION region;
    const void *start = reinterpret_cast<const void *>(base);
    if (!base || VirtualQuery(start, &region, sizeof region) != sizeof region)
        return false;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (region.Type != MEM_IMAGE || region.AllocationBase != start || region.State != MEM_COMMIT ||
        !(region.Protect & readable) || (region.Protect & PAGE_GUARD))
        return false;
    const IMAGE_DOS_HEADER *dos = static_cast<const IMAGE_DOS_HEADER *>(start);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        static_cast<SIZE_T>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > region.RegionSize)
        return false;
    const IMAGE_NT_HEADERS32 *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return false;
    *size = nt->OptionalHeader.SizeOfImage;
    *stamp = nt->FileHeader.TimeDateStamp;
    return true;
}

// The published entry for the image at base, or null.
static PluginImage *findImage(uintptr_t base)
{
    if (!base)
        return nullptr;
    for (ImageBlock *block = &FirstBlock; block; block = block->next)
        for (PluginImage &image : block->images)
            if (image.state == IMAGE_LIVE && image.base == base)
                return &image;
    return nullptr;
}

// The entry for the module when the image at its address is still the one
// noted; a module unloaded and another image mapped there is not it.
static PluginImage *findLoadedImage(HMODULE module)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(module);
    PluginImage *image = findImage(base);
    DWORD size = 0, stamp = 0;
    if (!image || !imageIdentity(base, &size, &stamp) || size != image->size || stamp != image->stamp)
        return nullptr;
    return image;
}

// A free entry, claimed for writing: one that holds nothing, else one that
// only remembers a released range; in a new block when every entry is live.
// Null when no block can be had. Called with the writers' lock held.
static PluginImage *claimImage()
{
    static const ImageState reusableStates[] = {IMAGE_FREE, IMAGE_RELEASED};
    ImageBlock *last = &FirstBlock;
    for (ImageState reusable : reusableStates) {
        for (ImageBlock *block = &FirstBlock; block; block = block->next) {
            for (PluginImage &image : block->images)
                if (InterlockedCompareExchange(&image.state, IMAGE_WRITING, reusable) == reusable)
                    return &image;
            last = block;
        }
    }
    ImageBlock *block =
        static_cast<ImageBlock *>(VirtualAlloc(nullptr, sizeof(ImageBlock), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!block)
        return nullptr;
    block->images[0].state = IMAGE_WRITING;
    // Linked once whole (the system's pages come zeroed), for readers.
    InterlockedExchangePointer(reinterpret_cast<void *volatile *>(&last->next), block);
    return &block->images[0];
}

/* rememberPluginModule */
bool rememberPluginModule(HMODULE module)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(module);
    DWORD size = 0, stamp = 0;
    if (!imageIdentity(base, &size, &stamp))
        return false;
    AcquireSRWLockExclusive(&WritersLock);
    PluginImage *image = findImage(base);
    if (image && (image->size != size || image->stamp != stamp)) {
        // A stale entry of an image that went without the library's
        // knowledge: the one at that address now starts afresh.
        image->state = IMAGE_FREE;
        image = nullptr;
    }
    if (!image && (image = claimImage()) != nullptr) {
        image->base = base;
        image->size = size;
        image->stamp = stamp;
        image->loads = 0;
        image->quarantined = 0;
        InterlockedExchange(&image->state, IMAGE_LIVE);
    }
    if (image)
        InterlockedIncrement(&image->loads);
    ReleaseSRWLockExclusive(&WritersLock);
    return image != nullptr;
}

/* forgetPluginLoad */
LONG forgetPluginLoad(HMODULE module)
{
    AcquireSRWLockExclusive(&WritersLock);
    PluginImage *image = findImage(reinterpret_cast<uintptr_t>(module));
    LONG left = 0;
    if (image) {
        left = image->loads > 0 ? InterlockedDecrement(&image->loads) : 0;
        if (left == 0 && !image->quarantined) {
            // One entry per range: the same module loaded and released
            // again leaves no second one.
            for (ImageBlock *block = &FirstBlock; block; block = block->next)
                for (PluginImage &other : block->images)
                    if (other.state == IMAGE_RELEASED && other.base == image->base && other.size == image->size)
                        InterlockedExchange(&other.state, IMAGE_FREE);
            InterlockedExchange(&image->state, IMAGE_RELEASED);
        }
    }
    ReleaseSRWLockExclusive(&WritersLock);
    return left;
}

/* pluginModuleLoads */
LONG pluginModuleLoads(HMODULE module)
{
    PluginImage *image = findImage(reinterpret_cast<uintptr_t>(module));
    return image ? image->loads : 0;
}

/* isPluginModule */
bool isPluginModule(HMODULE module)
{
    return findLoadedImage(module) != nullptr;
}

/* pluginModuleAt */
HMODULE pluginModuleAt(const void *address)
{
    MEMORY_BASIC_INFORMATION region;
    if (!address || VirtualQuery(address, &region, sizeof region) != sizeof region || region.Type != MEM_IMAGE)
        return nullptr;
    // An image is one allocation, whose base is the module's handle.
    HMODULE module = static_cast<HMODULE>(region.AllocationBase);
    return isPluginModule(module) ? module : nullptr;
}

/* pluginModuleSpanning */
HMODULE pluginModuleSpanning(const void *address)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    for (ImageBlock *block = &FirstBlock; block; block = block->next)
        for (PluginImage &image : block->images)
            if (image.state == IMAGE_LIVE && at >= image.base && at - image.base < image.size)
                return reinterpret_cast<HMODULE>(image.base);
    return nullptr;
}

/* releasedPluginImageAt */
bool releasedPluginImageAt(const void *address)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    for (ImageBlock *block = &FirstBlock; block; block = block->next)
        for (PluginImage &image : block->images)
            if (image.state == IMAGE_RELEASED && at >= image.base && at - image.base < image.size)
                return true;
    return false;
}

/* pluginModuleCallable */
bool pluginModuleCallable(HMODULE module)
{
    PluginImage *image = findLoadedImage(module);
    return image && !image->quarantined;
}

/* pluginModuleQuarantined */
bool pluginModuleQuarantined(HMODULE module)
{
    PluginImage *image = findLoadedImage(module);
    return image && image->quarantined;
}

/* markPluginModuleQuarantined */
bool markPluginModuleQuarantined(HMODULE module)
{
    PluginImage *image = findLoadedImage(module);
    if (!image)
        return false;
    InterlockedExchange(&image->quarantined, 1);
    return true;
}
