#!/usr/bin/env bash
# The two programs on a real X display with a window manager (Xvfb + openbox), driven as a user drives
# them (xdotool): side by side on the first start (each at its own default place), cadhost active after
# 整列, its Save As key working, cadhost closed during a pick without an error box in the editor, and
# cadhost's place remembered for its next start.
# Usage: test_host_desktop.sh <bin folder> <sample.dxf> <repository>
set -euo pipefail
BIN=$1
SAMPLE=$2
ROOT=$3
WORK=$(mktemp -d)
# shellcheck source=scripts/desktop.sh
. "$ROOT/scripts/desktop.sh"
cleanup() {
  desktop_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop_start 1280x800 "$WORK" || fail "no desktop"
cp "$SAMPLE" "$WORK/floorplan.dxf"
export BIN WORK ROOT
# Not exec: the trap above ends Xvfb and openbox when this ends. The inner script uses fail and await.
export -f fail await
dbus-run-session -- bash -euo pipefail -c '
# The programs started here go with the script, whatever ends it (the test waits for their output).
trap "kill \$(jobs -p) 2>/dev/null || true" EXIT
D="dbus-send --session --print-reply --dest=Gcad.Application._23"
export ZELTOEDIT_INI=$WORK/zeltoedit.ini XDG_CONFIG_HOME=$WORK/config
"$BIN/cadhost" "$WORK/floorplan.dxf" &
HOST=$!
await $D /Gcad/Application Gcad.Application.MainWindowHandle || fail "cadhost does not serve"
CAD=$($D /Gcad/Application Gcad.Application.MainWindowHandle | awk "/uint64/ { print \$2 }")
"$BIN/zeltoedit" &
EDITOR=$!
await xdotool search --sync --onlyvisible --pid "$EDITOR" || fail "no editor window"
EDIT=$(xdotool search --onlyvisible --pid "$EDITOR" | head -n1)

# Side by side: cadhost beside the editor, not over it.
geometry() { xdotool getwindowgeometry --shell "$1"; }
eval "$(geometry "$CAD" | sed "s/^/CAD_/")"
eval "$(geometry "$EDIT" | sed "s/^/EDIT_/")"
[ $((CAD_X + CAD_WIDTH)) -le "$EDIT_X" ] || [ $((EDIT_X + EDIT_WIDTH)) -le "$CAD_X" ] ||
  fail "the editor covers cadhost: cadhost $CAD_X+$CAD_WIDTH, editor $EDIT_X+$EDIT_WIDTH"

# Three room labels picked; then 整列 brings cadhost to the front.
$D /Gcad/Application Gcad.Scripting.QueuePick array:string:52,5B,5C >/dev/null
xdotool mousemove --window "$EDIT" 30 13 click 1
await sh -c "[ \$(xdotool getactivewindow) = $EDIT ]" || fail "the editor is not active after 取得"
xdotool mousemove --window "$EDIT" 183 13 click 1
await sh -c "[ \$(xdotool getactivewindow) = $CAD ]" || fail "cadhost is not active after 整列 (active: $(xdotool getactivewindow))"
$D /Gcad/Application Gcad.Scripting.Save >/dev/null

# Save As by its key, whatever key scheme the bare window manager gives Qt.
xdotool key ctrl+shift+s
await xdotool search --onlyvisible --name "Save Drawing As" || fail "Ctrl+Shift+S opened no Save As dialog"
xdotool key Escape
await sh -c "! xdotool search --onlyvisible --name \"Save Drawing As\"" || fail "the Save As dialog did not close"

# 取得 with nobody picking: cadhost waits for the user, who closes it instead.
xdotool mousemove --window "$EDIT" 30 13 click 1
await sh -c "[ \$(xdotool getactivewindow) = $CAD ]" || fail "cadhost is not active during the pick"
xdotool key ctrl+q
await sh -c "! kill -0 $HOST" || fail "cadhost did not close"
sleep 2
WINDOWS=$(xdotool search --onlyvisible --pid "$EDITOR" | wc -l)
[ "$WINDOWS" = 1 ] || fail "the editor shows $WINDOWS windows: an error box after cadhost was closed"
kill "$EDITOR"

# The place cadhost closed at is where it opens next time.
grep -q "^Geometry=" "$XDG_CONFIG_HOME/cadhost/cadhost.conf" || fail "cadhost did not remember its place"
"$BIN/cadhost" "$WORK/floorplan.dxf" &
AGAIN=$!
await xdotool search --sync --onlyvisible --pid "$AGAIN" || fail "cadhost did not show again"
eval "$(geometry "$(xdotool search --onlyvisible --pid "$AGAIN" | head -n1)" | sed "s/^/NEXT_/")"
near() { [ $(( $1 > $2 ? $1 - $2 : $2 - $1 )) -le 8 ]; }
near "$NEXT_X" "$CAD_X" && near "$NEXT_Y" "$CAD_Y" && [ "$NEXT_WIDTH,$NEXT_HEIGHT" = "$CAD_WIDTH,$CAD_HEIGHT" ] ||
  fail "cadhost opened at $NEXT_X,$NEXT_Y ${NEXT_WIDTH}x$NEXT_HEIGHT, not where it closed ($CAD_X,$CAD_Y ${CAD_WIDTH}x$CAD_HEIGHT)"
kill "$AGAIN"
echo "ok"
'
