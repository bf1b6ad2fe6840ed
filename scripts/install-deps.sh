#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when
# everything is present it does nothing and prints nothing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  qtbase5-dev libqt5opengl5-dev
  libboost-dev libboost-program-options-dev libboost-regex-dev
  libpolyclipping-dev zlib1g-dev libminizip-dev libzip-dev lib3mf-dev
  libusb-1.0-0-dev libglu1-mesa-dev libssl-dev libcgal-dev libgmp-dev libmpfr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri
  admesh libxml2-utils openssl libtinyobjloader-dev
  clang libclang-rt-14-dev
  qttools5-dev qttools5-dev-tools libqt5svg5-dev libqt5x11extras5-dev
  locales fonts-wqy-microhei fonts-dejavu-core zip unzip iproute2
  dbus at-spi2-core
  # A FAT file system in user space, for the saves onto file systems without
  # unnamed files.
  fusefat dosfstools
  # Other heaps and valgrind, for the runs that check every program on them.
  valgrind libjemalloc2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Number-format tests need a locale whose decimal separator is a comma.
need_locale() { ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

[ ${#missing[@]} -eq 0 ] && ! need_locale && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if need_locale; then
  echo "Generating the de_DE.UTF-8 locale"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
