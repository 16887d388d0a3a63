// The recording behind show --sound: a load notification of the loader's
// own patches each newly loaded module's import slots of the wave-out
// functions (the library's patchImport, the one rewrite of import slots),
// and its GetProcAddress slot, whose answers for those functions are
// replaced the same way. Modules load on the service thread, inside the
// library's nativeInitPlugin; the notification comes after their imports
// are bound and before their DLL entry runs, so even a DllMain that plays
// is heard.
#include "sound_recording.h"

#include <mmsystem.h>
#include <string.h>
#include <wchar.h>

#include <mutex>

#include "guard/import_table.h"

namespace {

// The loader's notification, as ntdll exports it (since Vista; Wine has it).
struct LoaderString {
    USHORT length, maximumLength;
    PWSTR buffer;
};
struct LoadedModule {
    ULONG flags;
    const LoaderString *fullName;
    const LoaderString *baseName;
    void *base;
    ULONG size;
};
const ULONG ModuleLoaded = 1;
typedef void(CALLBACK *LoadNotification)(ULONG reason, const LoadedModule *module, void *context);
typedef LONG(NTAPI *RegisterNotification)(ULONG flags, LoadNotification notification, void *context, void **cookie);
typedef LONG(NTAPI *UnregisterNotification)(void *cookie);

// One device the plug-in opened, while it is open.
struct OpenDevice {
    HWAVEOUT handle;
    size_t take; // index into Takes
};

std::mutex Lock;
bool Recording;
std::vector<SoundTake> Takes;
std::vector<OpenDevice> Devices;
void *Cookie;

// What each patched module's GetProcAddress slot held before, so that an
// interception already there (the library's own, say) is chained to.
struct PatchedModule {
    uintptr_t base;
    size_t size;
    void *previous;
};
const int ModuleLimit = 256;
PatchedModule Patched[ModuleLimit];
volatile LONG PatchedCount;

MMRESULT WINAPI recordingWaveOutOpen(LPHWAVEOUT handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                                     DWORD_PTR instance, DWORD flags)
{
    MMRESULT result = waveOutOpen(handle, device, format, callback, instance, flags);
    if (result != MMSYSERR_NOERROR || (flags & WAVE_FORMAT_QUERY) || !handle || !format)
        return result;
    size_t formatSize = format->wFormatTag == WAVE_FORMAT_PCM ? sizeof(PCMWAVEFORMAT) : sizeof(WAVEFORMATEX) + format->cbSize;
    std::lock_guard<std::mutex> guard(Lock);
    if (!Recording)
        return result;
    SoundTake take;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(format);
    take.format.assign(bytes, bytes + formatSize);
    Takes.push_back(take);
    Devices.push_back({*handle, Takes.size() - 1});
    return result;
}

MMRESULT WINAPI recordingWaveOutWrite(HWAVEOUT handle, LPWAVEHDR header, UINT size)
{
    // The data is copied before the device has it: once written, the
    // device may finish the buffer and the plug-in refill it at once. A
    // header or buffer that cannot be read is left to the device to refuse,
    // as it would without the recording.
    std::vector<unsigned char> data;
    if (header && size >= sizeof(WAVEHDR) && !IsBadReadPtr(header, sizeof(WAVEHDR)) && header->lpData &&
        !IsBadReadPtr(header->lpData, header->dwBufferLength))
        data.assign(header->lpData, header->lpData + header->dwBufferLength);
    MMRESULT result = waveOutWrite(handle, header, size);
    if (result != MMSYSERR_NOERROR)
        return result;
    std::lock_guard<std::mutex> guard(Lock);
    for (const OpenDevice &device : Devices)
        if (Recording && device.handle == handle) {
            SoundTake &take = Takes[device.take];
            take.data.insert(take.data.end(), data.begin(), data.end());
            ++take.buffers;
        }
    return result;
}

MMRESULT WINAPI recordingWaveOutClose(HWAVEOUT handle)
{
    MMRESULT result = waveOutClose(handle);
    if (result != MMSYSERR_NOERROR)
        return result;
    // The handle may be given to the next device opened.
    std::lock_guard<std::mutex> guard(Lock);
    for (size_t i = 0; i < Devices.size(); ++i)
        if (Devices[i].handle == handle) {
            Devices.erase(Devices.begin() + i);
            break;
        }
    return result;
}

struct Interception {
    const char *name;
    void *replacement;
    FARPROC real;
};
Interception Intercepted[] = {
    {"waveOutOpen", reinterpret_cast<void *>(recordingWaveOutOpen), nullptr},
    {"waveOutWrite", reinterpret_cast<void *>(recordingWaveOutWrite), nullptr},
    {"waveOutClose", reinterpret_cast<void *>(recordingWaveOutClose), nullptr},
};

void *previousGetProcAddress(uintptr_t caller)
{
    // The newest first: a module loaded where an unloaded one lay.
    for (LONG i = PatchedCount - 1; i >= 0; --i)
        if (caller - Patched[i].base < Patched[i].size)
            return Patched[i].previous;
    return nullptr;
}

// A plug-in that finds the wave-out functions at run time gets the
// recording's; every other answer is the one the slot's previous holder
// gives.
FARPROC WINAPI recordingGetProcAddress(HMODULE module, LPCSTR name)
{
    void *previous = previousGetProcAddress(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    typedef FARPROC(WINAPI * Lookup)(HMODULE, LPCSTR);
    Lookup lookup = previous ? reinterpret_cast<Lookup>(previous) : GetProcAddress;
    FARPROC answer = lookup(module, name);
    for (const Interception &interception : Intercepted)
        if (answer && answer == interception.real)
            return reinterpret_cast<FARPROC>(interception.replacement);
    return answer;
}

// True for a module of the system's own folder, whose calls of the device
// are the platform's, not the plug-in's.
bool systemModule(const LoaderString *path)
{
    wchar_t windows[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (!path || !path->buffer || !length || length >= MAX_PATH)
        return false;
    return path->length / sizeof(wchar_t) > length && _wcsnicmp(path->buffer, windows, length) == 0 &&
           (path->buffer[length] == L'\\' || path->buffer[length] == L'/');
}

// Runs under the loader's lock: it must load nothing, only rewrite slots.
void CALLBACK moduleLoaded(ULONG reason, const LoadedModule *module, void *)
{
    if (reason != ModuleLoaded || !module || systemModule(module->fullName))
        return;
    HMODULE image = static_cast<HMODULE>(module->base);
    for (const Interception &interception : Intercepted)
        patchImport(image, "winmm.dll", interception.name, reinterpret_cast<const void *>(interception.real),
                    interception.replacement);
    void *previous = patchImport(image, "kernel32.dll", "GetProcAddress", reinterpret_cast<const void *>(GetProcAddress),
                                 reinterpret_cast<void *>(recordingGetProcAddress));
    LONG index = PatchedCount;
    if (previous && index < ModuleLimit) {
        Patched[index] = {reinterpret_cast<uintptr_t>(module->base), module->size, previous};
        InterlockedExchange(&PatchedCount, index + 1);
    }
}

} // namespace

bool startSoundRecording()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    HMODULE winmm = GetModuleHandleA("winmm.dll");
    RegisterNotification registerNotification =
        ntdll ? reinterpret_cast<RegisterNotification>(
                    reinterpret_cast<void *>(GetProcAddress(ntdll, "LdrRegisterDllNotification"))) : nullptr;
    if (!registerNotification || !winmm)
        return false;
    for (Interception &interception : Intercepted)
        interception.real = GetProcAddress(winmm, interception.name);
    {
        std::lock_guard<std::mutex> guard(Lock);
        Takes.clear();
        Devices.clear();
        Recording = true;
    }
    if (registerNotification(0, moduleLoaded, nullptr, &Cookie) < 0) {
        std::lock_guard<std::mutex> guard(Lock);
        Recording = false;
        return false;
    }
    return true;
}

SoundRecording finishSoundRecording()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    UnregisterNotification unregisterNotification =
        ntdll ? reinterpret_cast<UnregisterNotification>(
                    reinterpret_cast<void *>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")))
              : nullptr;
    if (Cookie && unregisterNotification)
        unregisterNotification(Cookie); // nothing is left to do if it fails: the recording has ended
    Cookie = nullptr;
    std::lock_guard<std::mutex> guard(Lock);
    Recording = false;
    SoundRecording recording;
    for (SoundTake &take : Takes) {
        if (take.data.empty())
            continue;
        if (recording.played) {
            ++recording.otherDevices;
            continue;
        }
        recording.played = true;
        recording.take = take;
    }
    Takes.clear();
    Devices.clear();
    return recording;
}
