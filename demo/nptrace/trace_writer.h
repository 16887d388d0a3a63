// The proxy's one writer of trace lines: calls from any thread, written to
// the trace file in the order they began, indented by their thread's depth.
#pragma once
#include <stdint.h>

#include <string>

uint32_t traceBegin(const std::string &call);
void traceEnd(uint32_t ticket, const std::string &result);
void traceNote(const std::string &line);
void traceFinish();
