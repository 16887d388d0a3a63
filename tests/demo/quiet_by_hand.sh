#!/usr/bin/env bash
# A hand run of the host program from the folder that `./run dist` writes,
# with a plug-in that opens sound: started with none of ./run's settings for
# the sound library or Wine's messages, only the folder's own tljvdemo.sh,
# it prints nothing but the program's own lines.
#   quiet_by_hand.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/dist" >/dev/null
cp "$build/bin/demo_sound.dll" "$work/dist/npsound.dll"
printf 'a song' >"$work/dist/song.snd"
cd "$work/dist"
status=0
env -u ALSA_CONFIG_PATH -u WINEDEBUG ./tljvdemo.sh show song.snd --type application/x-demo-sound --wait 100 \
  >"$work/raw" 2>"$work/err" || status=$?
# The program writes its lines as Windows text.
tr -d '\r' <"$work/raw" >"$work/out"
fail() {
  echo "quiet_by_hand: $1" >&2
  echo "--- standard output:" >&2
  cat "$work/out" >&2
  echo "--- error stream:" >&2
  cat "$work/err" >&2
  exit 1
}
[ "$status" = 0 ] || fail "the run ended with $status"
[ ! -s "$work/err" ] || fail "the error stream is not empty"
grep -qx 'status: npsound: waveOutGetNumDevs answered 1, waveOutOpen answered 0' "$work/out" ||
  fail "the plug-in found no sound device"
if grep -vE '^(type|plug-in|status|stream): ' "$work/out" >/dev/null; then
  fail "lines that are not the program's own"
fi
