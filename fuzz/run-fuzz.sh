#!/usr/bin/env bash
# What `./run fuzz` runs on its Xvfb display, given the build tree and the
# fuzzer's arguments (SECONDS, SEED).
set -euo pipefail

build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS] [SEED]}
shift
# A worker that dies would otherwise open Wine's crash dialog, which waits
# for a click for ever; the worker also turns the fault box off itself.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
exec wine "$build/bin/tljvfuzz.exe" "$@"
