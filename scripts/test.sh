#!/usr/bin/env bash
# On a fresh Debian machine: installs what is missing, builds into build/ and runs every test offscreen
# on a private session bus. Exits non-zero when anything fails; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
# Debian's python3 (with ezdxf) checks what cadhost saves, whatever python3 comes first on PATH.
export ZELTO_PYTHON=/usr/bin/python3
# A runtime folder of our own: the editor's single-instance lock and Qt's runtime files stay out of the
# user's session, and Qt finds the folder it expects (CI has none).
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
cd "$BUILD_DIR"
dbus-run-session -- ctest --output-on-failure -j"$(nproc)" --timeout 300
