#!/usr/bin/env bash
# Builds the demo game's folder and runs the engine on it. With a display the
# game opens in a window; without one it runs headless and writes its frames as PNG.
set -euo pipefail
build=${1:-build}
game="$build/demo"
mkdir -p "$game"
if [ -x "$build/tools/ktasm/ktasm" ] && [ -d examples/demo ]; then
  "$build/tools/ktasm/ktasm" examples/demo "$game"
fi
cp -f "$build/kotave" "$game/"
cp -f "$build"/companions/*.so "$game/" 2>/dev/null || true
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export KOTAVE_PLATFORM=${KOTAVE_PLATFORM:-headless}
  export KOTAVE_CLOCK=${KOTAVE_CLOCK:-virtual}
  export KOTAVE_FRAMES=${KOTAVE_FRAMES:-$game/frames}
  export KOTAVE_REPORT=${KOTAVE_REPORT:-$game/report.json}
  mkdir -p "$KOTAVE_FRAMES"
fi
cd "$game" && ./kotave
