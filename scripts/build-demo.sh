#!/usr/bin/env bash
# Builds the demo game's folder: the data set from examples/demo, the
# pictures that examples/demo/pictures.txt lists (drawn by ktimg) in a pack
# of their own, the program and its companion libraries.
#   scripts/build-demo.sh BUILD GAME_FOLDER
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
game=${2:?game folder}
source_dir=$(cd "$(dirname "$0")/../examples/demo" && pwd)
pics=$(mktemp -d)
trap 'rm -rf "$pics"' EXIT
rm -rf "$game"
mkdir -p "$game"
"$build/tools/ktasm/ktasm" "$source_dir" "$game"
while read -r file format width height option drawing; do
  case "$file" in ''|'#'*) continue ;; esac
  [ "$option" = "-" ] && option=""
  "$build/tools/ktimg/ktimg" "$format" "$pics/$file" "$width" "$height" $option --draw "$drawing"
done < "$source_dir/pictures.txt"
"$build/tools/ktpack" "$game/pictures.kpf" "$pics" >/dev/null
cp -f "$build/kotave" "$game/"
cp -f "$build"/companions/*.so "$game/"
