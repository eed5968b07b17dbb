#!/usr/bin/env bash
# `make fuzz`: builds every fuzz entry (tests/fuzz/*_fuzz.cpp) as a libFuzzer
# program with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each in turn for a given time on a corpus that starts from the
# entry's seeds and grows between runs.
#
#   scripts/run-fuzz.sh [SECONDS] [BUILD] [ENTRY...]
#   scripts/run-fuzz.sh --compile-only [BUILD]
#
# SECONDS per entry (default 600), BUILD the build folder (default
# build-fuzz), ENTRY the entries to run (default: all). Corpora stay in
# BUILD/fuzz-corpus/<entry>, inputs that fail in BUILD/fuzz-findings/;
# the status is 1 when any entry found something. --compile-only compiles
# the entries' own sources with clang as a libFuzzer build does, without
# optimising and without the engine, links and runs nothing: CI's check that
# the libFuzzer side of the entries cannot rot, at a tenth of a full build.
set -uo pipefail
compile_only=0
build_type=RelWithDebInfo
if [ "${1:-}" = "--compile-only" ]; then
  compile_only=1
  build_type=Debug
  shift
  set -- 0 "${1:-build-fuzz}"
fi
seconds=${1:-600}
build=${2:-build-fuzz}
shift $(( $# < 2 ? $# : 2 ))
jobs=${JOBS:-$(nproc)}
cd "$(dirname "$0")/.."

entries=("$@")
if [ ${#entries[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do
    f=${f##*/}
    entries+=("${f%_fuzz.cpp}")
  done
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKOTAVE_LIBFUZZER=ON -DKOTAVE_SANITIZE=ON \
  -DKOTAVE_BENCH=OFF -DCMAKE_BUILD_TYPE="$build_type" ${FUZZ_CMAKE_FLAGS:-} >/dev/null || exit 1
targets=()
if [ "$compile_only" -eq 1 ]; then
  # The object files of each fuzz_<entry> program, and the driver they share.
  targets+=("tests/fuzz/CMakeFiles/kotave_fuzz_driver.dir/fuzz_driver.cpp.o")
  for e in "${entries[@]}"; do
    targets+=("tests/fuzz/CMakeFiles/fuzz_$e.dir/${e}_fuzz.cpp.o")
  done
  exec ninja -C "$build" -j "$jobs" "${targets[@]}"
fi
for e in "${entries[@]}"; do targets+=("fuzz_$e"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}" || exit 1

mkdir -p "$build/fuzz-findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for e in "${entries[@]}"; do
  corpus="$build/fuzz-corpus/$e"
  mkdir -p "$corpus"
  echo "== fuzz_$e: $seconds s"
  KOTAVE_FUZZ_SEEDS="$corpus" "$build/tests/fuzz/fuzz_$e" "$corpus" -max_total_time="$seconds" \
    -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-findings/$e-" 2>&1 | tee "$build/fuzz-$e.log" | grep -E "DONE|^stat::|ERROR|SUMMARY"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
done
exit $status
