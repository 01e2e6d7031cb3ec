#!/usr/bin/env bash
# Builds the Debian package build/zeltoedit_<version>_<arch>.deb: installs what is missing, builds into
# build/ and lets cpack install into the package (programs, bus service, menus, icons, AppStream data,
# manual pages). Install it with: apt install ./build/zeltoedit_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR"
