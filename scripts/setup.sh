#!/usr/bin/env bash
# Installs every Debian package the engine, its tests and its benchmarks need.
# Idempotent: when everything is already there it says nothing and exits 0.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libvorbis-dev libogg-dev
  libsnappy-dev libwebp-dev libtheora-dev libsdl2-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho libx11-dev libxext-dev
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev
  libglib2.0-dev shared-mime-info
  libdbus-1-dev dbus-daemon dbus-bin
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xscreensaver openbox
  libpixman-1-dev liblua5.4-dev libswscale-dev
  libluajit-5.1-dev
  clang libclang-rt-dev clang-format
  libsqlite3-dev libcsv-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# As root apt-get runs as it is; otherwise through sudo. The setting that
# keeps apt from asking questions goes on the command line, since sudo does
# not pass the environment on.
if [ "$(id -u)" -eq 0 ]; then
  AS_ROOT=(env)
elif command -v sudo >/dev/null 2>&1; then
  AS_ROOT=(sudo env)
else
  echo "setup: missing ${missing[*]}; run this as root, or install sudo" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
"${AS_ROOT[@]}" DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${AS_ROOT[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
