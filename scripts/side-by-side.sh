#!/usr/bin/env bash
# Places the two programs side by side on an X display: prints the -geometry argument that puts cadhost
# on the left of the screen, and, when the editor's INI file holds no position yet, writes one that puts
# the editor at the right edge. A position the editor saved is kept. Prints nothing without a display.
# Usage: scripts/side-by-side.sh <zeltoedit.ini>
set -euo pipefail
INI=$1
EDITOR_WIDTH=317 # the editor's window at its design size, plus a frame's width
SIZE=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2; exit }') || true
[ -n "$SIZE" ] || exit 0
W=${SIZE%x*}
H=${SIZE#*x}
GAP=24
EDITOR_LEFT=$((W - EDITOR_WIDTH - GAP))
if ! grep -qs '^Left=' "$INI" || ! grep -qs '^Top=' "$INI"; then
  mkdir -p "$(dirname "$INI")"
  printf '[ZeltoEdit]\nLeft=%d\nTop=%d\n' "$EDITOR_LEFT" 48 >"$INI"
fi
echo "-geometry $((EDITOR_LEFT - GAP))x$((H - 96))+0+0"
