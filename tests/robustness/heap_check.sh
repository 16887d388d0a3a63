#!/usr/bin/env bash
# One run of heap_load.exe under Wine's heap checks: heap_check.sh PROGRAM
# SECONDS [KEEP] [MODE] (heap_load's mode, load by default). WINEDEBUG=+heap checks every block of a heap at every call
# into it and complains on the error stream ("err:heap:...") about a block
# written past its end or after it was freed. Wine writes that stream, with
# the trace of every heap call (megabytes), to the Unix error stream of the
# process, which a Windows parent cannot read: hence a script. It passes when
# the program exits with 0, no line complains, and the trace shows that the
# checks were on. With KEEP, a run that fails leaves there the trace before
# its first complaint and the heap dump after it.
set -uo pipefail

program=$1
seconds=$2
keep=${3:-/dev/null}
mode=${4:-load}
# A crash would otherwise wait for an answer in Wine's dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

summary=$(mktemp)
WINEDEBUG=+heap timeout $((seconds * 10 + 120)) wine "$program" "$seconds" "$mode" 2>&1 |
  awk -v ring=300000 -v keep="$keep" -v summary="$summary" '
    # What came before the first complaint (where was its block made and
    # freed?) goes out with it, then the heap dump that follows it.
    /err:heap/ && !complaints++ {
      for (i = n - ring + 1; i <= n; i++) if (i > 0) print last[i % ring] > keep
      dump = 50000
    }
    { n++; last[n % ring] = $0 }
    dump > 0 { print > keep; dump--; next }
    /trace:heap:/ { traced++; next }
    /err:heap/ { print > keep }
    /^(load:|plain:|heaps:|images:|threads:|heap |exception |  [0-9a-fA-F]{8} )/ { print; print > keep }
    END { print complaints + 0, traced + 0 > summary }'
status=${PIPESTATUS[0]}
read -r complaints traced <"$summary"
rm -f "$summary"
echo "exit $status, $complaints heap complaints, $traced lines of heap trace"
[ "$status" = 0 ] && [ "$complaints" = 0 ] && [ "$traced" -gt 0 ]
