// What the benchmark and its window plug-in (npbenchwin.dll) share: the
// message its child window's subclass answers itself, and the amount its
// write-ready entry asks for.
#pragma once
#include <windows.h>

const UINT BenchPing = WM_APP + 11;
const LRESULT BenchPingAnswer = 0x5eed;
const int BenchWindowChunk = 4096;
