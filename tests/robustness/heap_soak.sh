#!/usr/bin/env bash
# The long heap run: heap_soak.sh BUILD [ROUNDS] [SECONDS]. Each round runs
# heap_load.exe for SECONDS (default 20) under Wine's heap checks
# (heap_check.sh) twice in the same prefix: once beside a window-heavy
# process (heap_load.exe in its "windows" mode, without the checks, running
# 5 s longer) and once right after that process has ended. A run that fails
# leaves what the checks said in BUILD/heap-soak/. Exits with 1 when any run
# failed.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$1
rounds=${2:-10}
seconds=${3:-20}
program="$build/bin/heap_load.exe"
findings="$build/heap-soak"
mkdir -p "$findings"

runs=0
failed=0
checked_run() {
  local name=$1
  runs=$((runs + 1))
  if "$here/heap_check.sh" "$program" "$seconds" "$findings/$name.txt" >"$findings/$name.log"; then
    rm -f "$findings/$name.txt"
  else
    failed=$((failed + 1))
  fi
  echo "$name: $(tail -n 1 "$findings/$name.log"); $(grep -a '^load:' "$findings/$name.log")"
  rm -f "$findings/$name.log"
}

for round in $(seq 1 "$rounds"); do
  wine "$program" $((seconds + 5)) windows >"$findings/windows.log" 2>&1 &
  windows=$!
  checked_run "round$round-beside"
  wait "$windows"
  echo "round$round: window process exit $?; $(grep -a '^windows:' "$findings/windows.log")"
  checked_run "round$round-after"
done
rm -f "$findings/windows.log"
echo "$runs runs of $seconds s under +heap, $failed failed"
[ "$failed" = 0 ]
