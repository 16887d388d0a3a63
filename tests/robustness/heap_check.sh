#!/usr/bin/env bash
# heap_load.exe under Wine's heap checks: heap_check.sh PROGRAM SECONDS
# [KEEP] [MODE] (the program's second argument: heap_load's mode, load by
# default; heap_race's number of threads). WINEDEBUG=+heap checks every
# block of a heap at every call into it and complains on the error stream
# ("err:heap:...") about a block written past its end or after it was freed.
# Wine writes that stream, with the trace of every heap call (megabytes), to
# the Unix error stream of the process, which a Windows parent cannot read:
# hence a script. A run passes when the program exits with 0, no line
# complains, and the trace shows that the checks were on. With KEEP, a run
# that fails leaves there the trace before its first complaint and the heap
# dump after it.
#
# Wine's check can complain with no damage done: it walks every block under
# the heap's lock while another thread's free marks its block freed and fills
# it before taking that lock (heap_race.cpp shows it without the library).
# After a complaint heap_load checks the heaps again, and ends with 4 when
# they are whole (damage that was done stays: every later call fails the
# same check before it changes anything). Such a run is run again, up to
# three runs in all; any other failure, a complaint that a second check
# bears out among them, fails at once.
set -uo pipefail

program=$1
seconds=$2
keep=${3:-/dev/null}
mode=${4:-load}
# heap_load's exit code for a complaint that its second check did not bear out.
unconfirmed=4
# A crash would otherwise wait for an answer in Wine's dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# One run: prints the program's own lines and sets status, complaints, traced.
checked_run() {
  WINEDEBUG=+heap timeout $((seconds * 10 + 120)) wine "$program" "$seconds" "$mode" 2>&1 |
    awk -v ring=300000 -v keep="$keep" -v summary="$summary" '
      # What came before the first complaint (where was its block made and
      # freed?) goes out with it, then the heap dump that follows it.
      /err:heap/ && !complaints++ {
        for (i = n - ring + 1; i <= n; i++) if (i > 0) print last[i % ring] > keep
        dump = 50000
      }
      { n++; last[n % ring] = $0 }
      /^(load:|plain:|damage:|race:|heaps:|images:|threads:|heap |exception |  [0-9a-fA-F]+ image )/ { print; print > keep; next }
      dump > 0 { print > keep; dump--; next }
      /trace:heap:/ { traced++; next }
      /err:heap/ { print > keep }
      END { print complaints + 0, traced + 0 > summary }'
  status=${PIPESTATUS[0]}
  read -r complaints traced <"$summary"
  echo "exit $status, $complaints heap complaints, $traced lines of heap trace"
}

for run in 1 2 3; do
  checked_run
  [ "$status" = "$unconfirmed" ] && [ "$complaints" -gt 0 ] || break
  [ "$run" -lt 3 ] && echo "run $run: the heap complaint was not borne out by a second check; running again"
done
[ "$status" = 0 ] && [ "$complaints" = 0 ] && [ "$traced" -gt 0 ]
