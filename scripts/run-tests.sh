#!/usr/bin/env bash
# Runs every test of a build folder: unit and end-to-end tests headless, the
# session-bus tests on a bus of their own, then the window tests under a
# virtual X server when one can be started.
set -uo pipefail
build=${1:-build}
jobs=$(nproc)
export KOTAVE_PLATFORM=headless
status=0
# A parameterised test is listed by the names of its cases: a line past 120
# characters is a parameter printed as a dump, or a label printed twice.
long=$(ctest --test-dir "$build" -N | awk 'length > 120')
if [ -n "$long" ]; then
  echo "run-tests: ctest lines over 120 characters; give the parameters names (PrintTo):" >&2
  echo "$long" >&2
  status=1
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE "window|dbus" || status=1
# The tray's tests play the desktop on a private session bus, never the
# user's.
if ctest --test-dir "$build" -N -L dbus | grep -q "Total Tests: [1-9]"; then
  if command -v dbus-run-session >/dev/null 2>&1; then
    dbus-run-session -- ctest --test-dir "$build" --output-on-failure -L dbus || status=1
  else
    echo "run-tests: dbus-run-session is missing (scripts/setup.sh installs dbus-daemon)" >&2
    status=1
  fi
fi
unset KOTAVE_PLATFORM
# SDL's X11 and D-Bus libraries keep allocations to the end of the process;
# the engine's own leaks are caught by the headless tests above.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
if ctest --test-dir "$build" -N -L window | grep -q "Total Tests: [1-9]"; then
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" --output-on-failure -L window || status=1
  else
    ctest --test-dir "$build" --output-on-failure -L window || status=1
  fi
fi
exit $status
