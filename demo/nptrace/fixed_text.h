// Text put together in a buffer of fixed size, for the writers that run
// after a fault or during a hang: they take no lock and allocate nothing,
// so they cannot use std::string or the C runtime's formatting. What does
// not fit is cut; the text is always terminated.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

struct FixedText {
    char *text;
    size_t size;   // of the buffer, the terminator included
    size_t length; // so far
};

inline FixedText fixedText(char *buffer, size_t size)
{
    if (size)
        buffer[0] = 0;
    return {buffer, size, 0};
}
void fixedAppend(FixedText *out, const char *text);
void fixedAppend(FixedText *out, const char *text, size_t count);
// The texts one after the other.
void fixedAppendAll(FixedText *out, std::initializer_list<const char *> texts);
// At least `digits` hex digits, without "0x"; upper case for exception
// codes as the platform writes them, lower case for addresses and thread
// numbers as the trace writes them.
void fixedAppendHex(FixedText *out, uint32_t value, int digits, bool upper);
void fixedAppendDecimal(FixedText *out, uint32_t value);
