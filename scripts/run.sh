#!/usr/bin/env bash
# Installs what is missing, builds, then starts cadhost with the sample drawing and the editor beside it.
# Without a session bus, both run on a private one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BIN=$PWD/build/bin
SAMPLE=$PWD/samples/floorplan.dxf

start_both() {
  if [ -x "$BIN/cadhost" ]; then
    "$BIN/cadhost" "$SAMPLE" &
    host=$!
    # Wait until cadhost owns its bus name before the editor looks for it.
    for _ in $(seq 50); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
           string:Gcad.Application._23 2>/dev/null | grep -q 'boolean true'; then break; fi
      sleep 0.1
    done
  fi
  "$BIN/zeltoedit"
  if [ -n "${host:-}" ]; then wait "$host" || true; fi
}

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export -f start_both
  export BIN SAMPLE
  exec dbus-run-session -- bash -c start_both
else
  start_both
fi
