#!/usr/bin/env bash
# Installs what is missing, builds the two programs, then starts cadhost with a drawing and the editor
# beside it (on an X display: cadhost on the left, the editor at the right edge on its first start).
# Usage: scripts/run.sh [drawing.dxf]
# Without a drawing, cadhost opens a working copy of samples/floorplan.dxf kept in the build folder
# (made on the first run, so that saving never touches the sample itself). Without a session bus, both
# programs run on a private one, on which cadhost's name is activatable from the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
scripts/deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target cadhost zeltoedit -j"$(nproc)"

ROOT=$(pwd)
BUILD=$(cd "$BUILD_DIR" && pwd)
BIN=$BUILD/bin
if [ $# -gt 0 ]; then
  DRAWING=$(realpath "$1")
else
  DRAWING=$BUILD/floorplan.dxf
  [ -e "$DRAWING" ] || cp samples/floorplan.dxf "$DRAWING"
fi

start_both() {
  # Side by side on an X display: cadhost on the left, the editor at the right edge unless it saved a
  # position of its own.
  local geometry
  geometry=$("$ROOT/scripts/side-by-side.sh" "${ZELTOEDIT_INI:-$BIN/zeltoedit.ini}")
  # shellcheck disable=SC2086 # the geometry is an option and its value
  "$BIN/cadhost" $geometry "$DRAWING" &
  local host=$!
  # The editor looks for cadhost when the user acquires; wait until cadhost owns its bus name.
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
         string:Gcad.Application._23 2>/dev/null | grep -q 'boolean true'; then break; fi
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
  done
  "$BIN/zeltoedit" || true
  wait "$host" || true
}

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  CONF=$(mktemp --suffix=.conf)
  trap 'rm -f "$CONF"' EXIT
  cat >"$CONF" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <servicedir>$BUILD/dbus-1/services</servicedir>
</busconfig>
EOF
  export -f start_both
  export BIN DRAWING ROOT
  dbus-run-session --config-file="$CONF" -- bash -c start_both
else
  start_both
fi
