// How values are written in a trace line, shared by the tracing proxy and the
// host program, so that both sides of a trace spell strings, pointers and
// bytes alike.
#pragma once
#include <stdint.h>

#include <string>

// A C string in double quotes with control characters, quotes and bytes
// above 126 escaped, cut after 200 characters; "null" for a null pointer.
std::string traceText(const char *text);
std::string traceText(const std::string &text);
// "0x" and eight hex digits; "null" for a null pointer.
std::string tracePointer(const void *pointer);
// The first bytes of a buffer, quoted and escaped as traceText, followed by
// "..." when there are more than 16; "null" for a null buffer.
std::string traceBytes(const void *buffer, int32_t length);
