#!/bin/sh
# tljvdemo under Wine, from the folder this script lies in:
#   ./tljvdemo.sh show song.nsf --click 12,8@500
# The sound library below Wine (ALSA) reads silent_sound.conf beside it,
# whose one device takes the sound and discards it: on a machine without a
# sound card a plug-in that opens sound then finds a device, and the library
# prints none of its complaints on the error stream. Wine's own messages are
# off too, unless WINEDEBUG asks for them.
here=$(cd "$(dirname "$0")" && pwd)
ALSA_CONFIG_PATH="$here/silent_sound.conf" WINEDEBUG="${WINEDEBUG:--all}" exec wine "$here/tljvdemo.exe" "$@"
