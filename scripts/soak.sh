#!/usr/bin/env bash
# Runs the randomized run of the CAD commands against cadhost (test_host_stateful) for longer than the
# suite does: new seeds one after another until the minutes are up (10 unless told), each printed so that
# a failing one replays with --seed. Builds the test into build/ first.
#
# Usage: scripts/soak.sh [minutes]      new seeds for that long
#        scripts/soak.sh --seed <seed>  replays one run
# ZELTO_STATEFUL_STEPS=<n> sets the steps of one run (200).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ "${1:-}" = --seed ]; then
  export ZELTO_STATEFUL_SEED=${2:?--seed needs a seed}
else
  export ZELTO_STATEFUL_SECONDS=$((${1:-10} * 60))
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target test_host_stateful cadhost
export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
"$BUILD_DIR/tests/on-private-bus" "$BUILD_DIR/bin/test_host_stateful" --gtest_filter='Stateful.*'
