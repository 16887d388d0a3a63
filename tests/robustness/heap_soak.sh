#!/usr/bin/env bash
# The long heap run: heap_soak.sh BUILD [SOAK_SECONDS] [RUN_SECONDS]
# [AFTER_RUNS]. A window-heavy process (heap_load.exe in its "windows" mode,
# without the checks) runs for SOAK_SECONDS (default 600); while it runs,
# heap_load.exe runs again and again for RUN_SECONDS (default 20) each under
# Wine's heap checks (heap_check.sh) in the same prefix, in turn with the
# plug-in's churn and without it ("plain"), and AFTER_RUNS more (default 3)
# right after it has ended. A run that fails leaves what the checks said in
# BUILD/heap-soak/. Exits with 1 when any run failed.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$1
soak=${2:-600}
seconds=${3:-20}
after=${4:-3}
program="$build/bin/heap_load.exe"
findings="$build/heap-soak"
mkdir -p "$findings"

runs=0
failed=0
checked_run() {
  local name=$1 mode=load
  runs=$((runs + 1))
  [ $((runs % 2)) = 0 ] && mode=plain
  name="$name-$mode"
  if "$here/heap_check.sh" "$program" "$seconds" "$findings/$name.txt" "$mode" >"$findings/$name.log"; then
    rm -f "$findings/$name.txt"
  else
    failed=$((failed + 1))
  fi
  local again
  again=$(grep -a -c 'not borne out by a second check' "$findings/$name.log")
  echo "$name: $(tail -n 1 "$findings/$name.log"); $(grep -a -E '^(load|plain):' "$findings/$name.log")" \
    "(runs before it with a complaint that a second check did not bear out: $again)"
  rm -f "$findings/$name.log"
}

wine "$program" "$soak" windows >"$findings/windows.log" 2>&1 &
windows=$!
while kill -0 "$windows" 2>/dev/null; do
  checked_run "beside-$((runs + 1))"
done
wait "$windows"
echo "window process: exit $?; $(grep -a '^windows:' "$findings/windows.log")"
rm -f "$findings/windows.log"
for i in $(seq 1 "$after"); do
  checked_run "after-$i"
done
echo "$runs runs of $seconds s under +heap, $failed failed"
[ "$failed" = 0 ]
