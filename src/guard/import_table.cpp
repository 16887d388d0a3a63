// The walk over a module's import descriptors and the write of one slot.
// Every offset read from the headers is checked against the image's size
// first: the loader mapped the module, but nothing says its import
// directory is sane.
#include "guard/import_table.h"

#include <stdint.h>

// The image's PE header, or null when base holds no 32-bit image header.
static const IMAGE_NT_HEADERS32 *imageHeaders(uintptr_t base)
{
    if (!base)
        return nullptr;
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 0x10000)
        return nullptr;
    const IMAGE_NT_HEADERS32 *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return nullptr;
    return nt;
}

// True when [rva, rva + length) lies inside the image.
static bool insideImage(DWORD rva, DWORD length, DWORD imageSize)
{
    return rva != 0 && rva < imageSize && length <= imageSize - rva;
}

// ASCII comparison without regard to case, bounded by the image's end so
// that a name without its terminator cannot lead the read out of it.
static bool sameNameIgnoringCase(const char *name, DWORD room, const char *wanted)
{
    for (DWORD i = 0; i < room; ++i) {
        char a = name[i], b = wanted[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
        if (!a)
            return true;
    }
    return false;
}

static bool sameName(const char *name, DWORD room, const char *wanted)
{
    for (DWORD i = 0; i < room; ++i) {
        if (name[i] != wanted[i])
            return false;
        if (!wanted[i])
            return true;
    }
    return false;
}

// Writes one slot, making its page writable for the moment. False when the
// protection could not be changed (the slot is then left as it was).
static bool writeSlot(volatile LONG *slot, void *value)
{
    DWORD previous = 0;
    if (!VirtualProtect(const_cast<LONG *>(slot), sizeof *slot, PAGE_READWRITE, &previous))
        return false;
    InterlockedExchange(slot, static_cast<LONG>(reinterpret_cast<uintptr_t>(value)));
    DWORD ignored = 0;
    // Putting the old protection back can only fail for a page that is no
    // longer there; the slot has been written either way.
    VirtualProtect(const_cast<LONG *>(slot), sizeof *slot, previous, &ignored);
    return true;
}

void *patchImport(HMODULE module, const char *dll, const char *function, const void *expected, void *replacement)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(module);
    const IMAGE_NT_HEADERS32 *nt = imageHeaders(base);
    if (!nt || nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return nullptr;
    const DWORD imageSize = nt->OptionalHeader.SizeOfImage;
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const DWORD descriptorSize = sizeof(IMAGE_IMPORT_DESCRIPTOR);
    void *before = nullptr;
    bool matched = false;
    for (DWORD at = directory.VirtualAddress; insideImage(at, descriptorSize, imageSize); at += descriptorSize) {
        const IMAGE_IMPORT_DESCRIPTOR *descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + at);
        if (!descriptor->Name || !descriptor->FirstThunk)
            break;
        if (!insideImage(descriptor->Name, 1, imageSize) ||
            !sameNameIgnoringCase(reinterpret_cast<const char *>(base + descriptor->Name), imageSize - descriptor->Name,
                                  dll))
            continue;
        const DWORD names = descriptor->OriginalFirstThunk;
        for (DWORD index = 0;; ++index) {
            const DWORD slotRva = descriptor->FirstThunk + index * 4;
            if (!insideImage(slotRva, 4, imageSize))
                break;
            volatile LONG *slot = reinterpret_cast<volatile LONG *>(base + slotRva);
            if (!*slot)
                break;
            bool wanted = false;
            if (names) {
                const DWORD nameSlotRva = names + index * 4;
                if (!insideImage(nameSlotRva, 4, imageSize))
                    break;
                const DWORD entry = *reinterpret_cast<const DWORD *>(base + nameSlotRva);
                if (!entry)
                    break;
                const DWORD nameRva = entry + 2; // past the hint
                wanted = !(entry & IMAGE_ORDINAL_FLAG32) && insideImage(nameRva, 1, imageSize) &&
                         sameName(reinterpret_cast<const char *>(base + nameRva), imageSize - nameRva, function);
            } else {
                wanted = expected && reinterpret_cast<const void *>(static_cast<uintptr_t>(*slot)) == expected;
            }
            if (!wanted)
                continue;
            void *held = reinterpret_cast<void *>(static_cast<uintptr_t>(*slot));
            if (writeSlot(slot, replacement) && !matched) {
                before = held;
                matched = true;
            }
        }
    }
    return before;
}
