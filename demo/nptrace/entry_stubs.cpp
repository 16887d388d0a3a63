// The stubs of entry_stubs.h, ten bytes of code each, carved from blocks of
// executable memory that stay for the process's life.
#include "entry_stubs.h"

#include <windows.h>
#include <stdint.h>
#include <string.h>

#include <mutex>

namespace {

// mov eax, imm32 (5 bytes); jmp rel32 (5 bytes); int3 up to the next slot.
const size_t StubBytes = 16;
// The granularity of VirtualAlloc's reservations.
const size_t BlockBytes = 64 * 1024;

std::mutex Lock; // several service threads may load plug-ins at once
unsigned char *Block;
size_t BlockUsed;

} // namespace

/* makeEntryStub */
void *makeEntryStub(void *context, void *forwarder)
{
    std::lock_guard<std::mutex> guard(Lock);
    if (!Block || BlockUsed + StubBytes > BlockBytes) {
        void *fresh = VirtualAlloc(nullptr, BlockBytes, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
        if (!fresh)
            return nullptr;
        Block = static_cast<unsigned char *>(fresh);
        BlockUsed = 0;
    }
    unsigned char *stub = Block + BlockUsed;
    BlockUsed += StubBytes;
    uint32_t contextWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
    // Relative to the end of the jump instruction.
    int32_t distance = static_cast<int32_t>(reinterpret_cast<uintptr_t>(forwarder) -
                                            reinterpret_cast<uintptr_t>(stub + 10));
    stub[0] = 0xB8;
    memcpy(stub + 1, &contextWord, 4);
    stub[5] = 0xE9;
    memcpy(stub + 6, &distance, 4);
    memset(stub + 10, 0xCC, StubBytes - 10);
    // Needed on processors that do not keep their instruction caches
    // coherent with writes; its answer changes nothing here.
    FlushInstructionCache(GetCurrentProcess(), stub, StubBytes);
    return stub;
}
