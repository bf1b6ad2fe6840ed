#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is present it does nothing and prints nothing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  qtbase5-dev libqt5opengl5-dev
  libboost-dev libboost-program-options-dev libboost-regex-dev
  libpolyclipping-dev zlib1g-dev libminizip-dev lib3mf-dev
  libusb-1.0-0-dev libglu1-mesa-dev libssl-dev libcgal-dev libgmp-dev libmpfr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri
  admesh libxml2-utils openssl
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
