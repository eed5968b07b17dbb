#!/usr/bin/env bash
# Builds the engine and its unit and end-to-end tests with ThreadSanitizer
# into a folder of its own and runs the tests where threads meet: the worker
# pool and the bands it runs (compositor, blurs, resampling, pictures, text),
# the sound thread, the logic thread, the card's early start and the E-mote
# runs, and the queues and locks several threads share. A race fails the run
# (halt_on_error); scripts/tsan.supp lists what is reported inside others'
# libraries.
set -uo pipefail
build=${1:-build-tsan}
cd "$(dirname "$0")/.."
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DKOTAVE_TSAN=ON -DKOTAVE_BENCH=OFF >"$build/configure.log" || {
    cat "$build/configure.log"
    exit 1
}
cmake --build "$build" -j "$(nproc)" || exit 1
export KOTAVE_PLATFORM=headless
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp}
threaded='Worker|Thread|Bands|Band|Workers|Several|ManyThreads|AnotherThread|LogicThread|TwoThreads|OneHeap|Card|Emote'
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE window -R "$threaded"
