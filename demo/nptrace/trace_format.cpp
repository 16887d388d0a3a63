// Spelling of strings, pointers and buffers in trace lines.
#include "trace_format.h"

#include <stdio.h>

// Long enough for any URL or status text a plug-in sends in practice; a
// longer one is cut so that a line stays a line.
static const size_t TextLimit = 200;
static const int32_t ByteLimit = 16;

static void appendEscaped(std::string *out, unsigned char c)
{
    switch (c) {
    case '"': *out += "\\\""; return;
    case '\\': *out += "\\\\"; return;
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    }
    if (c < 32 || c > 126) {
        char escape[8];
        snprintf(escape, sizeof escape, "\\x%02x", c);
        *out += escape;
        return;
    }
    *out += static_cast<char>(c);
}

static std::string quoted(const char *bytes, size_t count, size_t limit)
{
    std::string out = "\"";
    for (size_t i = 0; i < count && i < limit; ++i)
        appendEscaped(&out, static_cast<unsigned char>(bytes[i]));
    out += "\"";
    if (count > limit)
        out += "...";
    return out;
}

/* traceText */
std::string traceText(const char *text)
{
    if (!text)
        return "null";
    size_t length = 0;
    // Only as far as the limit is needed, so a long text is not walked whole.
    while (length <= TextLimit && text[length])
        ++length;
    return quoted(text, length, TextLimit);
}

/* traceText */
std::string traceText(const std::string &text) { return quoted(text.data(), text.size(), TextLimit); }

/* tracePointer */
std::string tracePointer(const void *pointer)
{
    if (!pointer)
        return "null";
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

/* traceBytes */
std::string traceBytes(const void *buffer, int32_t length)
{
    if (!buffer)
        return "null";
    if (length <= 0)
        return "\"\"";
    return quoted(static_cast<const char *>(buffer), static_cast<size_t>(length), ByteLimit);
}
