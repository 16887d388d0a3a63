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

// A plug-in module, or a DLL first mapped while a plug-in's load or one of
// its calls ran (owner set): a candidate for the plug-in's own code.
struct PluginImage {
    volatile LONG state;
    uintptr_t base;
    DWORD size;  // SizeOfImage of its PE header
    DWORD stamp; // TimeDateStamp of its PE header
    volatile LONG loads;
    volatile LONG quarantined;
    DWORD folder;            // the hash of its folder's path (pluginFolderHash); 0 when unknown
    uintptr_t owner;         // a DLL's plug-in module; 0 for a plug-in module itself
    DWORD ownerThread;       // a DLL mapped during a plug-in's load: the loading thread, until the owner is known
    bool plugin;             // a DLL that is a plug-in module itself (the real one behind a proxy)
    DWORD name;              // a DLL's: the hash of its file name (pluginNameHash)
    volatile LONG shared;    // a DLL that another module loaded too, or imports
};

// The owner of DLLs mapped while a plug-in module is being loaded, until
// the load returns the module's handle.
static const uintptr_t PendingOwner = 1;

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

// The published entry of a plug-in module (owner 0) or of a DLL (owner
// set) for the image at base, or null.
static PluginImage *findEntry(uintptr_t base, bool dll)
{
    if (!base)
        return nullptr;
    for (ImageBlock *block = &FirstBlock; block; block = block->next)
        for (PluginImage &image : block->images)
            if (image.state == IMAGE_LIVE && image.base == base && (image.owner != 0) == dll)
                return &image;
    return nullptr;
}

static PluginImage *findImage(uintptr_t base) { return findEntry(base, false); }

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

// Fills a claimed entry and publishes it for the readers.
static void publishImage(PluginImage *image, uintptr_t base, DWORD size, DWORD stamp, DWORD folder, uintptr_t owner,
                         bool plugin, DWORD name)
{
    image->base = base;
    image->size = size;
    image->stamp = stamp;
    image->loads = 0;
    image->quarantined = 0;
    image->folder = folder;
    image->owner = owner;
    image->ownerThread = owner == PendingOwner ? GetCurrentThreadId() : 0;
    image->plugin = plugin;
    image->name = name;
    image->shared = 0;
    InterlockedExchange(&image->state, IMAGE_LIVE);
}

/* rememberPluginModule */
bool rememberPluginModule(HMODULE module)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(module);
    DWORD size = 0, stamp = 0;
    if (!imageIdentity(base, &size, &stamp))
        return false;
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    DWORD folder = length && length < MAX_PATH ? pluginFolderHash(path, length) : 0;
    AcquireSRWLockExclusive(&WritersLock);
    PluginImage *image = findImage(base);
    if (image && (image->size != size || image->stamp != stamp)) {
        // A stale entry of an image that went without the library's
        // knowledge: the one at that address now starts afresh.
        image->state = IMAGE_FREE;
        image = nullptr;
    }
    if (!image && (image = claimImage()) != nullptr)
        publishImage(image, base, size, stamp, folder, 0, false, 0);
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
            if (image.state == IMAGE_LIVE && !image.owner && at >= image.base && at - image.base < image.size)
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

// FNV-1a over the characters, without regard to case; never 0.
static DWORD textHash(const WCHAR *text, size_t length)
{
    DWORD hash = 2166136261u;
    for (size_t i = 0; i < length; i++) {
        WCHAR c = text[i] == L'/' ? L'\\' : text[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<WCHAR>(c - L'A' + L'a');
        hash = (hash ^ c) * 16777619u;
    }
    return hash ? hash : 1;
}

/* pluginFolderHash */
DWORD pluginFolderHash(const WCHAR *path, size_t length)
{
    size_t end = length;
    while (end && path[end - 1] != L'\\' && path[end - 1] != L'/')
        end--;
    return textHash(path, end ? end - 1 : 0);
}

/* pluginNameHash */
DWORD pluginNameHash(const WCHAR *name, size_t length) { return textHash(name, length); }

/* rememberPluginDll */
bool rememberPluginDll(HMODULE dll, DWORD size, HMODULE owner, DWORD folder, DWORD name, bool plugin)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(dll);
    DWORD checkedSize = 0, stamp = 0;
    if (!imageIdentity(base, &checkedSize, &stamp) || checkedSize != size)
        return false;
    AcquireSRWLockExclusive(&WritersLock);
    PluginImage *image = findEntry(base, true);
    if (image)
        image->state = IMAGE_FREE; // a stale entry of an image that went unseen
    image = claimImage();
    if (image)
        publishImage(image, base, size, stamp, folder, owner ? reinterpret_cast<uintptr_t>(owner) : PendingOwner,
                     plugin, name);
    ReleaseSRWLockExclusive(&WritersLock);
    return image != nullptr;
}

/* settlePluginDlls */
void settlePluginDlls(HMODULE owner)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(owner);
    DWORD thread = GetCurrentThreadId();
    AcquireSRWLockExclusive(&WritersLock);
    for (ImageBlock *block = &FirstBlock; block; block = block->next) {
        for (PluginImage &image : block->images) {
            if (image.state != IMAGE_LIVE || image.owner != PendingOwner || image.ownerThread != thread)
                continue;
            // The plug-in module itself is noted as one, not as its own DLL;
            // a load that failed leaves nothing to own the rest.
            if (!owner || image.base == base) {
                image.state = IMAGE_FREE;
                continue;
            }
            image.owner = base;
            image.ownerThread = 0;
        }
    }
    ReleaseSRWLockExclusive(&WritersLock);
}

/* forgetPluginDll */
void forgetPluginDll(HMODULE dll)
{
    AcquireSRWLockExclusive(&WritersLock);
    PluginImage *image = findEntry(reinterpret_cast<uintptr_t>(dll), true);
    if (image)
        InterlockedExchange(&image->state, IMAGE_FREE);
    ReleaseSRWLockExclusive(&WritersLock);
}

/* markPluginDllShared */
bool markPluginDllShared(HMODULE dll, HMODULE loader)
{
    PluginImage *image = findEntry(reinterpret_cast<uintptr_t>(dll), true);
    if (!image || image->owner == reinterpret_cast<uintptr_t>(loader))
        return false;
    InterlockedExchange(&image->shared, 1);
    return true;
}

/* markImportedPluginDlls */
void markImportedPluginDlls(DWORD name, HMODULE importer)
{
    uintptr_t by = reinterpret_cast<uintptr_t>(importer);
    for (ImageBlock *block = &FirstBlock; block; block = block->next)
        for (PluginImage &image : block->images)
            if (image.state == IMAGE_LIVE && image.owner && image.name == name && image.base != by &&
                (!by || image.owner != by))
                InterlockedExchange(&image.shared, 1);
}

/* pluginDllOwner */
HMODULE pluginDllOwner(HMODULE dll)
{
    PluginImage *image = findEntry(reinterpret_cast<uintptr_t>(dll), true);
    return image && image->owner != PendingOwner ? reinterpret_cast<HMODULE>(image->owner) : nullptr;
}

// True when the DLL's folder is its owner's own: the owner's folder, or
// that of a plug-in module the owner loaded (the real one behind a proxy),
// and no other plug-in module that the library loaded lies in it. From the
// table alone.
static bool inOwnersFolder(const PluginImage &dll, const PluginImage &owner)
{
    bool own = dll.folder && dll.folder == owner.folder;
    for (ImageBlock *block = &FirstBlock; block; block = block->next) {
        for (const PluginImage &image : block->images) {
            if (image.state != IMAGE_LIVE || !image.folder || image.folder != dll.folder)
                continue;
            if (!image.owner && image.base != owner.base)
                return false;
            if (image.owner == owner.base && image.plugin)
                own = true;
        }
    }
    return own;
}

/* pluginDllOwnerAt */
HMODULE pluginDllOwnerAt(const void *address)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    for (ImageBlock *block = &FirstBlock; block; block = block->next) {
        for (const PluginImage &image : block->images) {
            if (image.state != IMAGE_LIVE || !image.owner || image.owner == PendingOwner || at < image.base ||
                at - image.base >= image.size)
                continue;
            const PluginImage *owner = findImage(image.owner);
            if (image.shared || !owner || !inOwnersFolder(image, *owner))
                return nullptr;
            return reinterpret_cast<HMODULE>(image.owner);
        }
    }
    return nullptr;
}

/* guardedModuleAt */
HMODULE guardedModuleAt(const void *address)
{
    HMODULE module = pluginModuleAt(address);
    return module ? module : pluginDllOwnerAt(address);
}

/* pluginDllsOf */
int pluginDllsOf(HMODULE owner, HMODULE *dlls, int room)
{
    uintptr_t by = reinterpret_cast<uintptr_t>(owner);
    int found = 0;
    for (ImageBlock *block = &FirstBlock; block; block = block->next)
        for (const PluginImage &image : block->images)
            if (image.state == IMAGE_LIVE && by && image.owner == by && found < room)
                dlls[found++] = reinterpret_cast<HMODULE>(image.base);
    return found;
}

/* inWindowsFolder */
bool inWindowsFolder(const WCHAR *path, size_t length)
{
    // Read once; the folder does not move while the process runs.
    static WCHAR folder[MAX_PATH + 1];
    static volatile LONG folderLength = -1;
    if (folderLength < 0) {
        WCHAR read[MAX_PATH + 1];
        UINT got = GetWindowsDirectoryW(read, MAX_PATH);
        if (got && got < MAX_PATH) {
            if (read[got - 1] != L'\\')
                read[got++] = L'\\';
            for (UINT i = 0; i < got; i++)
                folder[i] = read[i] >= L'A' && read[i] <= L'Z' ? static_cast<WCHAR>(read[i] - L'A' + L'a') : read[i];
        } else {
            got = 0;
        }
        InterlockedExchange(&folderLength, static_cast<LONG>(got));
    }
    size_t wanted = static_cast<size_t>(folderLength);
    if (!wanted || length < wanted)
        return false;
    for (size_t i = 0; i < wanted; i++) {
        WCHAR c = path[i] == L'/' ? L'\\' : path[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<WCHAR>(c - L'A' + L'a');
        if (c != folder[i])
            return false;
    }
    return true;
}
