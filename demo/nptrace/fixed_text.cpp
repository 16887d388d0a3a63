// Appending to a fixed buffer without the C runtime.
#include "fixed_text.h"

/* fixedAppend */
void fixedAppend(FixedText *out, const char *text, size_t count)
{
    // One byte is held back for the terminator, so a buffer of 8 keeps 7 characters; with size 0
    // nothing is written at all.
    for (size_t i = 0; i < count && text[i] && out->length + 1 < out->size; ++i)
        out->text[out->length++] = text[i];
    if (out->size)
        out->text[out->length] = 0;
}

/* fixedAppend */
void fixedAppend(FixedText *out, const char *text) { fixedAppend(out, text, static_cast<size_t>(-1)); }

/* fixedAppendAll */
void fixedAppendAll(FixedText *out, std::initializer_list<const char *> texts)
{
    for (const char *text : texts)
        fixedAppend(out, text);
}

static void appendDigits(FixedText *out, uint32_t value, uint32_t base, int digits, const char *alphabet)
{
    // Room for the 32 binary digits of the largest value; digits must not exceed that either.
    char reversed[32];
    int count = 0;
    // Digits come out lowest first, and zero still yields one. Value 0x1A with four digits is
    // stored as A, 1, 0, 0 and turned round to "001A".
    do {
        reversed[count++] = alphabet[value % base];
        value /= base;
    } while (value || count < digits);
    char text[33];
    for (int i = 0; i < count; ++i)
        text[i] = reversed[count - 1 - i];
    text[count] = 0;
    fixedAppend(out, text);
}

/* fixedAppendHex */
void fixedAppendHex(FixedText *out, uint32_t value, int digits, bool upper)
{
    appendDigits(out, value, 16, digits, upper ? "0123456789ABCDEF" : "0123456789abcdef");
}

/* fixedAppendDecimal */
void fixedAppendDecimal(FixedText *out, uint32_t value) { appendDigits(out, value, 10, 1, "0123456789"); }
