// The rewrite of a module's import slots, on the test program's own imports:
// a call through the slot reaches the replacement, the answer names what lay
// there before so that a second rewrite can chain, and putting the old value
// back restores the call.
#include <gtest/gtest.h>
#include <windows.h>

#include "guard/import_table.h"

namespace {

DWORD WINAPI answerSeven()
{
    return 7;
}

DWORD WINAPI answerEight()
{
    return 8;
}

// A call through the slot as it stands now: the compiler may keep a slot's
// value it read earlier in the same function.
__attribute__((noinline)) DWORD processIdThroughImport()
{
    return GetCurrentProcessId();
}

TEST(ImportTable, RewritesTheSlotAndAnswersWhatLayThere)
{
    HMODULE self = GetModuleHandleA(nullptr);
    void *real = reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentProcessId"));
    const DWORD pid = GetCurrentProcessId();
    ASSERT_NE(7u, pid);

    // The DLL's name in any case.
    void *before = patchImport(self, "KERNEL32.dll", "GetCurrentProcessId", real, reinterpret_cast<void *>(answerSeven));
    EXPECT_EQ(real, before);
    EXPECT_EQ(7u, processIdThroughImport());

    // A second interception finds the first and can chain to it.
    before = patchImport(self, "kernel32.DLL", "GetCurrentProcessId", real, reinterpret_cast<void *>(answerEight));
    EXPECT_EQ(reinterpret_cast<void *>(answerSeven), before);
    EXPECT_EQ(8u, processIdThroughImport());

    EXPECT_EQ(reinterpret_cast<void *>(answerEight), patchImport(self, "kernel32.dll", "GetCurrentProcessId", real, real));
    EXPECT_EQ(pid, processIdThroughImport());
}

TEST(ImportTable, MatchesNothingElse)
{
    HMODULE self = GetModuleHandleA(nullptr);
    void *stub = reinterpret_cast<void *>(answerSeven);
    EXPECT_EQ(nullptr, patchImport(self, "kernel32.dll", "NoSuchFunction", nullptr, stub));
    EXPECT_EQ(nullptr, patchImport(self, "nosuch.dll", "GetCurrentProcessId", nullptr, stub));
    EXPECT_EQ(nullptr, patchImport(nullptr, "kernel32.dll", "GetCurrentProcessId", nullptr, stub));
    // Memory that is no image: a buffer of zeros has no DOS header.
    static char notAnImage[4096];
    EXPECT_EQ(nullptr, patchImport(reinterpret_cast<HMODULE>(notAnImage), "kernel32.dll", "GetCurrentProcessId",
                                   nullptr, stub));
    EXPECT_NE(7u, processIdThroughImport());
}

} // namespace
