// How a fault is described, the same in the trace's line of the call it
// ended and in the host program's error line: the code and its name, the
// address read or written, and the module and offset of the faulting
// instruction ("0xC0000005 (access violation writing 0x00000000) at
// npcrash.dll+0x1234"). Takes no lock that it would wait for and allocates
// nothing, so that it can run while the faulting thread holds any lock.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "fixed_text.h"

// What the description needs of an exception record.
struct FaultRecord {
    uint32_t code;
    uint32_t address;        // of the faulting instruction; inside the raise function for a raised one
    uint32_t parameterCount; // of the record's, at most the two kept here
    uint32_t parameters[2];  // an access violation's kind of access and the address it tried
};

void faultRecordOf(const EXCEPTION_RECORD *record, FaultRecord *fault);

// The file name of the loaded module whose image holds the address, and the
// offset into it. Reads the process's module list under the loader's lock:
// with mayWait false only when the lock is free or this thread's own, as
// after a fault. False when the address lies in no module or the list could
// not be read.
bool faultModuleOf(uint32_t address, bool mayWait, FixedText *name, uint32_t *offset);

// Appends the description; "at 0x12345678" where no module can be named.
void describeFault(const FaultRecord &fault, bool mayWait, FixedText *out);
