#!/usr/bin/env bash
# Holds the engine, its tools, tests and benchmarks to .clang-format: prints
# each file whose layout differs (with clang-format's own account of where)
# and fails when there is one. `clang-format -i FILE` lays a file out.
set -uo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi
files=$(git ls-files -- '*.cpp' '*.h' 2>/dev/null)
if [ -z "$files" ]; then
    # Not a git checkout: every source below the project's folders.
    files=$(find app base bench companions core graphics media platform render resources script tests tools \
        \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null)
fi
bad=$(printf '%s\n' $files | xargs -P "$(nproc)" -n 16 sh -c '
    for f in "$@"; do
        [ -f "$f" ] || continue
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
    done' sh | sort)
if [ -n "$bad" ]; then
    for f in $bad; do
        clang-format --dry-run --Werror "$f" 2>&1 | head -n 6
    done
    echo "check-format: these files differ from .clang-format (clang-format -i FILE):" >&2
    printf '  %s\n' $bad >&2
    exit 1
fi
