#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine and builds both plug-in bundles
# (and the test and benchmark programs) into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(juce-modules-source cmake ninja-build g++ pkg-config libcurl4-gnutls-dev
          libgtest-dev libgmock-dev libbenchmark-dev xvfb x11-utils python3 patch)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

echo
echo "Built:"
find build -maxdepth 5 -name '*.vst3' -type d | sed 's/^/  /'
