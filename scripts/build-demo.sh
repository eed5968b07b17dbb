#!/usr/bin/env bash
# Builds the demo game's folder: the data set from examples/demo, the
# pictures that examples/demo/pictures.txt lists (drawn by ktimg) in a pack
# of their own, the music and the chime (written by ktsnd) in another, the
# E-mote character (written by ktem), the program, its own libraries and the
# companion libraries.
#   scripts/build-demo.sh BUILD GAME_FOLDER
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
game=${2:?game folder}
source_dir=$(cd "$(dirname "$0")/../examples/demo" && pwd)
pics=$(mktemp -d)
sounds=$(mktemp -d)
trap 'rm -rf "$pics" "$sounds"' EXIT
rm -rf "$game"
mkdir -p "$game"
"$build/tools/ktasm/ktasm" "$source_dir" "$game"
while read -r file format width height option drawing; do
  case "$file" in ''|'#'*) continue ;; esac
  [ "$option" = "-" ] && option=""
  "$build/tools/ktimg/ktimg" "$format" "$pics/$file" "$width" "$height" $option --draw "$drawing"
done < "$source_dir/pictures.txt"
"$build/tools/ktpack" "$game/pictures.kpf" "$pics" >/dev/null
# Four seconds of Ogg tone that loops under the scene; half a second of WAVE chime.
"$build/tools/ktsnd/ktsnd" ogg "$sounds/music.ogg" 2 44100 4 220
"$build/tools/ktsnd/ktsnd" wavtone "$sounds/chime.wav" 2 44100 0.5 880
"$build/tools/ktpack" "$game/sounds.kpf" "$sounds" >/dev/null
cp -f "$build/kotave" "$build"/libkotave_*.so "$game/"
# The E-mote character, in the game folder beside the packs. Not the player
# library: with it the layers go to the card, whose EGL start holds up the
# first frame; copied beside the program, it brings the character in.
"$build/tools/ktem/ktem" demo "$game/companion.psb"
for lib in "$build"/companions/*.so; do
  [ "$(basename "$lib")" = libktemote.so ] || cp -f "$lib" "$game/"
done
# The assembler serves as the script compiler of debug runs.
mkdir -p "$game/system/KTCom"
cp -f "$build/tools/ktasm/ktasm" "$game/system/KTCom/KTCom"
