// The loader's DLL notification (LdrRegisterDllNotification, which Windows
// has offered since Vista and Wine implements): one call per newly mapped
// DLL, dependencies first, on the loading thread, before the DLL's entry
// runs and under the loader's lock. The callback records and rewrites
// imports, and calls no loader function; a load of a DLL already mapped
// gives no call.
#include "guard/plugin_dlls.h"

#include "guard/guard.h"
#include "guard/plugin_calls.h"
#include "guard/plugin_imports.h"
#include "guard/plugin_modules.h"

// The notification's records, as the loader hands them over.
struct LoaderString {
    USHORT length; // in bytes
    USHORT room;
    const WCHAR *text;
};
struct LoadedDll {
    ULONG flags;
    const LoaderString *fullName;
    const LoaderString *baseName;
    void *base;
    ULONG size;
};
static const ULONG DllLoaded = 1;
static const ULONG DllUnloaded = 2;
typedef void(CALLBACK *DllNotification)(ULONG reason, const LoadedDll *dll, void *context);
typedef LONG(NTAPI *RegisterDllNotification)(ULONG flags, DllNotification notification, void *context, void **cookie);
typedef LONG(NTAPI *UnregisterDllNotification)(void *cookie);

static void *Cookie = nullptr;
static UnregisterDllNotification Unregister = nullptr;

// A slot of every thread's own: set while the thread loads a plug-in module.
static volatile DWORD LoadingSlot = TLS_OUT_OF_INDEXES;

// The image's export directory, or null; from the headers that the loader
// has just mapped, checked against the image's size.
static const IMAGE_EXPORT_DIRECTORY *exportsOf(const char *base, DWORD size)
{
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || static_cast<DWORD>(dos->e_lfanew) > size - 512)
        return nullptr;
    const IMAGE_NT_HEADERS32 *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
        return nullptr;
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!entry.VirtualAddress || entry.VirtualAddress >= size || sizeof(IMAGE_EXPORT_DIRECTORY) > size - entry.VirtualAddress)
        return nullptr;
    return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
}

// True when the DLL exports NP_GetEntryPoints: a plug-in module that a
// plug-in loads itself (the real one behind the tracing proxy).
static bool isPluginImage(const char *base, DWORD size)
{
    const IMAGE_EXPORT_DIRECTORY *exports = exportsOf(base, size);
    if (!exports || exports->AddressOfNames >= size || exports->NumberOfNames > (size - exports->AddressOfNames) / 4)
        return false;
    const DWORD *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    static const char Wanted[] = "NP_GetEntryPoints";
    for (DWORD i = 0; i < exports->NumberOfNames; i++) {
        if (names[i] >= size || sizeof Wanted > size - names[i])
            continue;
        const char *name = base + names[i];
        size_t j = 0;
        while (j < sizeof Wanted && name[j] == Wanted[j])
            j++;
        if (j == sizeof Wanted)
            return true;
    }
    return false;
}

// The hash of an ASCII file name, as pluginNameHash sees it.
static DWORD nameHash(const char *name, DWORD room)
{
    WCHAR wide[MAX_PATH];
    size_t length = 0;
    for (DWORD i = 0; i < room && name[i] && length < MAX_PATH; i++)
        wide[length++] = static_cast<unsigned char>(name[i]);
    return pluginNameHash(wide, length);
}

// Every DLL that the new module's import table names, and that is noted as
// some plug-in's, is shared unless the importer is that plug-in's too.
static void markImports(const char *base, DWORD size, HMODULE importerOwner)
{
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || static_cast<DWORD>(dos->e_lfanew) > size - 512)
        return;
    const IMAGE_NT_HEADERS32 *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return;
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (DWORD at = entry.VirtualAddress; at && at < size && sizeof(IMAGE_IMPORT_DESCRIPTOR) <= size - at;
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR *descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + at);
        if (!descriptor->Name || !descriptor->FirstThunk)
            break;
        if (descriptor->Name < size)
            markImportedPluginDlls(nameHash(base + descriptor->Name, size - descriptor->Name), importerOwner);
    }
}

static void CALLBACK dllNotified(ULONG reason, const LoadedDll *dll, void *)
{
    if (!dll || !dll->base)
        return;
    HMODULE module = static_cast<HMODULE>(dll->base);
    if (reason == DllUnloaded) {
        forgetPluginDll(module);
        return;
    }
    if (reason != DllLoaded || !dll->fullName || !dll->fullName->text)
        return;
    const char *base = static_cast<const char *>(dll->base);
    DWORD slot = LoadingSlot;
    bool loading = slot != TLS_OUT_OF_INDEXES && TlsGetValue(slot);
    HMODULE owner = loading ? nullptr : currentPluginCall();
    // A module mapped for anybody else that imports a plug-in's DLL makes
    // it shared; one mapped for a plug-in is that plug-in's (its imports of
    // the plug-in's DLLs are the plug-in's own business).
    if (!loading && !owner) {
        markImports(base, dll->size, nullptr);
        return;
    }
    const WCHAR *path = dll->fullName->text;
    size_t length = dll->fullName->length / sizeof(WCHAR);
    if (inWindowsFolder(path, length))
        return;
    // The imports of a DLL mapped during a plug-in's load are among the
    // DLLs that load maps: all the plug-in's.
    if (!loading)
        markImports(base, dll->size, owner);
    DWORD name = dll->baseName && dll->baseName->text
                     ? pluginNameHash(dll->baseName->text, dll->baseName->length / sizeof(WCHAR))
                     : 0;
    rememberPluginDll(module, dll->size, owner, pluginFolderHash(path, length), name, isPluginImage(base, dll->size));
    patchModuleImports(module);
}

// Registers the notification once per load of the library; its unload
// removes it.
static void watchDllLoads()
{
    static volatile LONG registered = 0;
    if (InterlockedExchange(&registered, 1))
        return;
    // Loads run under the module folder's lock, one thread at a time, so
    // none can get past the mark before the registration is done.
    if (guardThreadSlot(&LoadingSlot) == TLS_OUT_OF_INDEXES)
        return;
    // Read now, outside the loader's lock.
    inWindowsFolder(L"", 0);
    prepareImportInterception();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto registerNotification = reinterpret_cast<RegisterDllNotification>(
        reinterpret_cast<void *>(ntdll ? GetProcAddress(ntdll, "LdrRegisterDllNotification") : nullptr));
    Unregister = reinterpret_cast<UnregisterDllNotification>(
        reinterpret_cast<void *>(ntdll ? GetProcAddress(ntdll, "LdrUnregisterDllNotification") : nullptr));
    // Without it the DLLs that plug-ins bring are nobody's, as before.
    if (registerNotification && Unregister && registerNotification(0, dllNotified, nullptr, &Cookie) != 0)
        Cookie = nullptr;
}

/* stopWatchingPluginDlls */
void stopWatchingPluginDlls()
{
    if (Cookie && Unregister)
        Unregister(Cookie);
    Cookie = nullptr;
}

/* beginPluginLoad */
void beginPluginLoad()
{
    watchDllLoads();
    if (LoadingSlot != TLS_OUT_OF_INDEXES)
        TlsSetValue(LoadingSlot, reinterpret_cast<void *>(1));
}

/* endPluginLoad */
void endPluginLoad(HMODULE module)
{
    if (LoadingSlot != TLS_OUT_OF_INDEXES)
        TlsSetValue(LoadingSlot, nullptr);
    settlePluginDlls(module);
}
