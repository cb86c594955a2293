#!/usr/bin/env bash
# Installs the Debian packages the game, its tests and its benchmarks need; quick when all are there.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config ccache
  libode-dev libsdl2-dev libpng-dev zlib1g-dev libgl1-mesa-dev libglu1-mesa-dev
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri mesa-utils xdotool
  sox fonts-dejavu-core libfreetype-dev
  clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}; install them as root (apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
