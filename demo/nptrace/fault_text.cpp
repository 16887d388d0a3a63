// Naming an exception and the place where it happened.
#include "fault_text.h"

namespace {

// Turns a Windows exception into one line of text in the caller's fixed buffer. faultRecordOf
// copies what matters out of the system's record, and describeFault works from that copy alone. It
// names the code, adds the access for memory faults and asks faultModuleOf for module and offset,
// falling back to the bare address. That search walks the loader's own list, found through the
// process environment block, and holds the loader's lock throughout.
struct CodeName {
    uint32_t code;
    const char *name;
};

const CodeName CodeNames[] = {
    {0xC0000005, "access violation"},
    {0xC0000006, "in-page error"},
    {0xC000001D, "illegal instruction"},
    {0xC0000025, "noncontinuable exception"},
    {0xC0000026, "invalid disposition"},
    {0xC000008C, "array bounds exceeded"},
    {0xC000008D, "floating-point denormal operand"},
    {0xC000008E, "floating-point division by zero"},
    {0xC000008F, "floating-point inexact result"},
    {0xC0000090, "floating-point invalid operation"},
    {0xC0000091, "floating-point overflow"},
    {0xC0000092, "floating-point stack check"},
    {0xC0000093, "floating-point underflow"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "privileged instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "stack buffer overrun"},
    {0x80000001, "guard page violation"},
    {0x80000002, "datatype misalignment"},
    {0x80000003, "breakpoint"},
    {0x80000004, "single step"},
    {0xE06D7363, "C++ exception"},
};

const char *codeName(uint32_t code)
{
    for (const CodeName &known : CodeNames)
        if (known.code == code)
            return known.name;
    // Never null, because describeFault appends the answer unchecked.
    return "exception";
}

// The kind of access in an access violation's or in-page error's first
// parameter.
const char *accessName(uint32_t kind)
{
    switch (kind) {
    case 0: return "reading";
    case 1: return "writing";
    case 8: return "executing";
    }
    // Null tells describeFault to leave out both the access and its address.
    return nullptr;
}

// The parts of the loader's records that are read here, as the x86 layout
// of the process environment block has them on every version.
struct CountedText {
    uint16_t length; // in bytes
    uint16_t capacity;
    const wchar_t *text;
};
struct ListLink {
    ListLink *next;
    ListLink *previous;
};
// loadOrder has to stay first, since faultModuleOf casts a list link straight to its module; the
// other links keep base and what follows at their offsets.
struct LoadedModule {
    ListLink loadOrder;
    ListLink memoryOrder;
    ListLink initOrder;
    uint32_t base;
    uint32_t entry;
    uint32_t size;
    CountedText path;
    CountedText name;
};
struct LoaderData {
    uint32_t length;
    uint32_t initialized;
    void *ssHandle;
    ListLink loadOrder;
};
const uintptr_t PebLoaderDataOffset = 0x0C;
const uintptr_t PebLoaderLockOffset = 0xA0;
// A list that does not end within this many modules is not read further.
const int ModuleLimit = 4096;

const char *processEnvironment()
{
    const char *peb;
    // In a 32-bit process FS addresses the thread's own block, whose field at 0x30 points to the
    // process block.
    asm("movl %%fs:0x30, %0" : "=r"(peb));
    return peb;
}

} // namespace

/* faultRecordOf */
void faultRecordOf(const EXCEPTION_RECORD *record, FaultRecord *fault)
{
    *fault = {};
    fault->code = record->ExceptionCode;
    fault->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
    // Capped at the room in parameters; slots past the count stay zero. An in-page error's third
    // parameter is dropped here.
    fault->parameterCount = record->NumberParameters < 2 ? record->NumberParameters : 2;
    for (uint32_t i = 0; i < fault->parameterCount; ++i)
        fault->parameters[i] = static_cast<uint32_t>(record->ExceptionInformation[i]);
}

/* faultModuleOf */
bool faultModuleOf(uint32_t address, bool mayWait, FixedText *name, uint32_t *offset)
{
    const char *peb = processEnvironment();
    RTL_CRITICAL_SECTION *lock = *reinterpret_cast<RTL_CRITICAL_SECTION *const *>(peb + PebLoaderLockOffset);
    const LoaderData *loader = *reinterpret_cast<const LoaderData *const *>(peb + PebLoaderDataOffset);
    if (!lock || !loader)
        return false;
    // Trying succeeds at once when the lock is free or already this thread's, as in a fault inside
    // DllMain; otherwise the module goes unnamed rather than risk a deadlock.
    if (mayWait)
        EnterCriticalSection(lock);
    else if (!TryEnterCriticalSection(lock))
        return false;
    bool found = false;
    const ListLink *head = &loader->loadOrder;
    int seen = 0;
    // The list is circular and its head lies in LoaderData, not in a module, so meeting head again
    // is the regular end.
    for (const ListLink *link = head->next; link && link != head && seen < ModuleLimit; link = link->next, ++seen) {
        const LoadedModule *module = reinterpret_cast<const LoadedModule *>(link);
        // Testing the lower bound first keeps the unsigned difference from wrapping. With base
        // 0x10000000 and size 0x5000, address 0x10001234 matches and gives offset 0x1234.
        if (address < module->base || address - module->base >= module->size)
            continue;
        // Module names are plain ASCII in practice; anything else is shown as '?'.
        for (uint16_t i = 0; module->name.text && i < module->name.length / 2; ++i) {
            // The length counts bytes, hence the halving above: 24 bytes are 12 characters.
            wchar_t c = module->name.text[i];
            char narrow[2] = {c > 0 && c < 127 ? static_cast<char>(c) : '?', 0};
            fixedAppend(name, narrow);
        }
        *offset = address - module->base;
        found = true;
        break;
    }
    // Every path that took the lock passes here, which is why a match leaves the loop by break.
    LeaveCriticalSection(lock);
    return found;
}

/* describeFault */
void describeFault(const FaultRecord &fault, bool mayWait, FixedText *out)
{
    fixedAppend(out, "0x");
    fixedAppendHex(out, fault.code, 8, true);
    fixedAppend(out, " (");
    fixedAppend(out, codeName(fault.code));
    bool aboutAccess = fault.code == EXCEPTION_ACCESS_VIOLATION || fault.code == EXCEPTION_IN_PAGE_ERROR;
    // For other codes these slots mean something else. Parameters {1, 0} give "writing
    // 0x00000000".
    const char *access = aboutAccess && fault.parameterCount == 2 ? accessName(fault.parameters[0]) : nullptr;
    if (access) {
        fixedAppend(out, " ");
        fixedAppend(out, access);
        fixedAppend(out, " 0x");
        fixedAppendHex(out, fault.parameters[1], 8, false);
    }
    fixedAppend(out, ") at ");
    char moduleName[MAX_PATH];
    FixedText module = fixedText(moduleName, sizeof moduleName);
    uint32_t offset = 0;
    // A module may be found without any name text; that too falls back to the address.
    if (faultModuleOf(fault.address, mayWait, &module, &offset) && module.length) {
        fixedAppend(out, moduleName);
        fixedAppend(out, "+0x");
        fixedAppendHex(out, offset, 1, false);
    } else {
        fixedAppend(out, "0x");
        fixedAppendHex(out, fault.address, 8, false);
    }
}
