#!/usr/bin/env bash
# Builds the demo game's folder and runs the engine on it. With a display the
# game opens in a window; without one it runs headless and writes its frames as PNG.
set -euo pipefail
build=${1:-build}
game="$(cd "$build" && pwd)/demo"
bash "$(dirname "$0")/build-demo.sh" "$build" "$game"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export KOTAVE_PLATFORM=${KOTAVE_PLATFORM:-headless}
  export KOTAVE_CLOCK=${KOTAVE_CLOCK:-virtual}
  export KOTAVE_FRAMES=${KOTAVE_FRAMES:-$game/frames}
  export KOTAVE_REPORT=${KOTAVE_REPORT:-$game/report.json}
  mkdir -p "$KOTAVE_FRAMES"
  echo "demo: running headless (no display) for nine seconds of game time; frames in $KOTAVE_FRAMES, report in $KOTAVE_REPORT"
else
  echo "demo: running $game/kotave in a window for nine seconds; close it or press Ctrl+C here to end sooner"
fi
cd "$game" && ./kotave
