#!/usr/bin/env bash
# What `./run demo` runs on its Xvfb display, given the build tree: installs
# the library, the host program and the sample plug-ins into one folder, then
# lists the plug-ins and shows the sample text, the sample bitmap and the
# sample animation from there, saving a picture of each window (three
# frames of the animation), plays the sample tone with its sound recorded,
# and ends with a survey of the folder's plug-ins over the sample files.
set -euo pipefail

build=${1:?usage: run-demo.sh BUILD_DIR}
dist=$build/demo-dist
pictures=$build/demo-pictures
survey=$build/demo-survey
rm -rf "$dist" "$survey"
cmake --install "$build" --prefix "$dist" >/dev/null
mkdir -p "$pictures"
cd "$dist"

step() {
  echo
  echo "\$ tljvdemo $*"
  wine ./tljvdemo.exe "$@"
}

step list
step show sample.txt --arg more=sample-more.txt --arg link=http://example.invalid/ \
  --shot "$(winepath -w "$pictures/sample-text.bmp")" --wait 500
step show sample.bmp --size 320x240 --shot "$(winepath -w "$pictures/sample-bitmap.bmp")" --wait 500
step show sample.anim --size 320x120 --click 10,10@300 --frames 3 --every 250 \
  --shot "$(winepath -w "$pictures/sample-anim.png")" --wait 300
step show sample.tone --sound "$(winepath -w "$pictures/sample-tone.wav")" --wait 300
step survey --samples . --out "$(winepath -w "$survey")"

echo
echo "pictures: $pictures/sample-text.bmp, $pictures/sample-bitmap.bmp"
echo "          and $pictures/sample-anim-001.png ... sample-anim-003.png"
echo "sound:    $pictures/sample-tone.wav and its waveform, sample-tone.png"
echo "survey:   $survey/index.html (open it in a browser)"
