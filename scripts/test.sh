#!/usr/bin/env bash
# On a fresh Debian machine: installs what is missing, builds into build/ and runs every test offscreen
# on a private session bus. Exits non-zero when anything fails; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Debian's python3 (with ezdxf) checks what cadhost saves, whatever python3 comes first on PATH.
export ZELTO_PYTHON=/usr/bin/python3
cd build
dbus-run-session -- ctest --output-on-failure -j"$(nproc)" --timeout 300
