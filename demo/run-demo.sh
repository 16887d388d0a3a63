#!/usr/bin/env bash
# What `./run demo` runs on its Xvfb display, given the build tree: installs
# the library, the host program and the sample plug-ins into one folder, then
# lists the plug-in table and shows the sample text and the sample bitmap
# from there, saving a picture of each window.
set -euo pipefail

build=${1:?usage: run-demo.sh BUILD_DIR}
dist=$build/demo-dist
pictures=$build/demo-pictures
rm -rf "$dist"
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

echo
echo "pictures: $pictures/sample-text.bmp and $pictures/sample-bitmap.bmp"
