#!/usr/bin/env bash
# The README's picture of finding your way: cadhost and the editor side by side on an X display of their
# own (Xvfb + openbox), ten part labels acquired, the caret on the third line and its text highlighted in
# cadhost. Needs a build (scripts/build.sh); ImageMagick's import (scripts/deps.sh) takes the picture.
# Usage: scripts/navigation-picture.sh [picture.png]   (default docs/navigation.png)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(realpath -m "${1:-$ROOT/docs/navigation.png}")
BIN=$ROOT/build/bin
WORK=$(mktemp -d)
# shellcheck source=scripts/desktop.sh
. "$ROOT/scripts/desktop.sh"
cleanup() {
  desktop_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

desktop_start 1000x560 "$WORK"
export XDG_STATE_HOME=$WORK/state ZELTOEDIT_INI=$WORK/zeltoedit.ini
cp "$ROOT/samples/floorplan.dxf" "$WORK/floorplan.dxf"
export BIN WORK ROOT OUT
export -f await
dbus-run-session -- bash -euo pipefail -c '
trap "kill \$(jobs -p) 2>/dev/null || true" EXIT
D="dbus-send --session --print-reply --dest=Gcad.Application._23"
GEOMETRY=$("$ROOT/scripts/side-by-side.sh" "$ZELTOEDIT_INI")
# shellcheck disable=SC2086
"$BIN/cadhost" $GEOMETRY "$WORK/floorplan.dxf" &
await $D /Gcad/Application Gcad.Application.MainWindowHandle
"$BIN/zeltoedit" &
EDITOR=$!
await xdotool search --sync --onlyvisible --pid "$EDITOR"
EDIT=$(xdotool search --onlyvisible --pid "$EDITOR" | head -n1)
# The parts list P-001 … P-010, acquired with 取得; then the caret two lines down.
$D /Gcad/Application Gcad.Scripting.QueuePick array:string:5B,5C,5D,5E,5F,60,61,62,63,64 >/dev/null
xdotool mousemove --window "$EDIT" 30 13 click 1
sleep 1.5
xdotool mousemove --window "$EDIT" 150 120 click 1
xdotool key ctrl+Home Down Down
sleep 1.5
import -window root "$OUT"
'
echo "wrote $OUT"
