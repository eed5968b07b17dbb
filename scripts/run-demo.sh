#!/usr/bin/env bash
# Builds the demo game's folder and runs the engine on it. With a display the
# game opens in a window; without one it runs headless and writes its frames as PNG.
set -euo pipefail
build=${1:-build}
game="$(cd "$build" && pwd)/demo"
pics="$(cd "$build" && pwd)/demo-pictures"
rm -rf "$game" "$pics"
mkdir -p "$game" "$pics"
# The scripts and data set, then the pictures in a pack of their own.
"$build/tools/ktasm/ktasm" examples/demo "$game"
"$build/tools/ktimg/ktimg" bmp "$pics/bg.bmp" 640 480 24
"$build/tools/ktimg/ktimg" png "$pics/sun.png" 160 120
"$build/tools/ktimg/ktimg" gif "$pics/ink.gif" 200 160 1
"$build/tools/ktimg/ktimg" jpeg "$pics/glow.jpg" 240 120 90
"$build/tools/ktimg/ktimg" kcg "$pics/badge.kcg" 120 100 1
"$build/tools/ktimg/ktimg" webp "$pics/seal.webp" 160 80 101
"$build/tools/ktpack" "$game/pictures.kpf" "$pics" >/dev/null
cp -f "$build/kotave" "$game/"
cp -f "$build"/companions/*.so "$game/"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export KOTAVE_PLATFORM=${KOTAVE_PLATFORM:-headless}
  export KOTAVE_CLOCK=${KOTAVE_CLOCK:-virtual}
  export KOTAVE_FRAMES=${KOTAVE_FRAMES:-$game/frames}
  export KOTAVE_REPORT=${KOTAVE_REPORT:-$game/report.json}
  mkdir -p "$KOTAVE_FRAMES"
  echo "demo: running headless; frames in $KOTAVE_FRAMES, report in $KOTAVE_REPORT"
fi
cd "$game" && ./kotave
