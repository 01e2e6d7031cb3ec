# shellcheck shell=bash
# A desktop of a script's own, for the scripts and tests that drive the programs on a real X display:
# Xvfb on a display number it picks itself, and openbox as the window manager. Source it, call
# desktop_start, and call desktop_stop from the script's EXIT trap.
#
#   . scripts/desktop.sh
#   desktop_start 1280x800 "$WORK"   # exports DISPLAY and XDG_RUNTIME_DIR (under $WORK); unsets QT_QPA_PLATFORM
DESKTOP_PIDS=()

# Waits up to 60 s for a command to succeed (the machine may be busy); says so when it gives up.
await() {
  for _ in $(seq 600); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "gave up waiting for: $*" >&2
  return 1
}

desktop_start() {
  local size=$1 work=$2
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  if ! await test -s "$work/display"; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  if ! await sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'; then
    echo "openbox did not start on $DISPLAY: $(cat "$work/openbox.log")" >&2
    return 1
  fi
  unset QT_QPA_PLATFORM
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}

desktop_stop() {
  for p in "${DESKTOP_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
