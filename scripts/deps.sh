#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing and packaging need (only those that are
# missing).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libqt6test6 libgl-dev libxcb1-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus dbus-x11 xvfb xauth desktop-file-utils x11-utils openbox xdotool
  fonts-noto-cjk
  python3 python3-ezdxf
  clang clang-format libclang-rt-14-dev
  librsvg2-bin dpkg-dev file lintian appstream man-db imagemagick
  libssl-dev
  qtbase5-dev librecad xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
