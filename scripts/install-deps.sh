#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Fernquarry needs; with --bench
# also the programs the benchmarks time themselves against (never needed to build or test).
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-image-formats-plugins
  qt6-positioning-dev libqt6positioning6-plugins qt6-svg-dev qt6-charts-dev qt6-l10n-tools
  libgl-dev libxkbcommon-dev
  libsqlite3-dev libzip-dev zlib1g-dev libusb-1.0-0-dev libudev-dev libblkid-dev libexiv2-dev
  # exiftool writes the GPS tags of HEIC photos; heif-convert decodes them in the tests
  libimage-exiftool-perl libheif-examples
  qtkeychain-qt6-dev qcoro-qt6-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libgeographiclib-dev
  libexpat1-dev libssl-dev python3
  poppler-utils
  libxml2-utils
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core locales tzdata
  # A window manager and xprop: a journey checks which window the desktop puts in front.
  openbox x11-utils
  dbus-daemon
  e2fsprogs mount util-linux
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(gpsbabel)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests run under a German locale to catch numbers written with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

