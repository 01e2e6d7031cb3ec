#!/usr/bin/env bash
# LibreCAD with the plugin, on the test's bus and X display: the plugin owns the bus name and answers for
# LibreCAD's main window; when cadhost owns the name first, the plugin says so and waits for the name.
# Usage: test_librecad_serving.sh <plugin.so> <cadhost> <drawing.dxf>
set -euo pipefail
plugin=$1 cadhost=$2 drawing=$3
name=Gcad.Application._23
fail() { echo "FAILED: $*" >&2; exit 1; }
bus() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / "org.freedesktop.DBus.$1" "${@:2}"; }
ownerPid() { bus GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '/uint32/ {print $2}'; }
waitForOwner() { for _ in $(seq 1 100); do [[ -n $(ownerPid) ]] && return 0; sleep 0.2; done; return 1; }

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# A home of LibreCAD's own: the plugin in its plugin folder, no first-start dialog.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME/.librecad/plugins" "$XDG_CONFIG_HOME/LibreCAD"
cp "$plugin" "$HOME/.librecad/plugins/"
printf '[Startup]\nFirstLoad=0\nShowSplash=0\n' >"$XDG_CONFIG_HOME/LibreCAD/LibreCAD.conf"
cp "$drawing" "$work/drawing.dxf"

startLibrecad() {
  QT_QPA_PLATFORM=xcb librecad "$work/drawing.dxf" >"$work/librecad.log" 2>&1 &
  pids+=($!)
  librecadPid=$!
}

# 1. The plugin serves.
startLibrecad
waitForOwner || fail "no one took $name; LibreCAD said: $(cat "$work/librecad.log")"
[[ $(ownerPid) == "$librecadPid" ]] || fail "$name is owned by $(ownerPid), not LibreCAD ($librecadPid)"
state=$(dbus-send --session --print-reply --dest=$name /Gcad/Application Gcad.Application.GetWindowState)
[[ $state == *"int32 1"* ]] || fail "GetWindowState: $state"
handle=$(dbus-send --session --print-reply --dest=$name /Gcad/Application Gcad.Application.MainWindowHandle)
[[ $handle =~ uint64\ [1-9] ]] || fail "MainWindowHandle: $handle"
kill "$librecadPid"; wait "$librecadPid" 2>/dev/null || true
for _ in $(seq 1 50); do [[ -z $(ownerPid) ]] && break; sleep 0.2; done

# 2. cadhost came first: the plugin says so and leaves the name to it.
QT_QPA_PLATFORM=offscreen "$cadhost" >"$work/cadhost.log" 2>&1 &
pids+=($!)
cadhostPid=$!
waitForOwner || fail "cadhost did not take $name"
startLibrecad
for _ in $(seq 1 100); do grep -q "served by another CAD" "$work/librecad.log" && break; sleep 0.2; done
grep -q "served by another CAD" "$work/librecad.log" || fail "the plugin did not say that cadhost serves: $(cat "$work/librecad.log")"
[[ $(ownerPid) == "$cadhostPid" ]] || fail "$name moved from cadhost to $(ownerPid)"
echo "ok: the plugin serves LibreCAD's drawing, and leaves the name to a cadhost that came first"
