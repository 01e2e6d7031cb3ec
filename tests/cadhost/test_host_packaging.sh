#!/usr/bin/env bash
# The installed files: the desktop entries are valid, and the service file makes cadhost's name
# activatable on a bus whose service folder holds it: the name is registered but has no owner until a
# call starts cadhost. Usage: test_host_packaging.sh <folder of the desktop entries> [<program> [<its file>]],
# on the bus of dbus-run-session; given a program, the started cadhost must be that one (with the same
# contents as the file given).
set -euo pipefail
name=Gcad.Application._23

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$1/cadhost.desktop" "$1/zeltoedit.desktop"
else
  echo "desktop-file-validate is not installed: the desktop entries are not checked"
fi

bus() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / "org.freedesktop.DBus.$1" "${@:2}"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

activatable=$(bus ListActivatableNames)
[[ $activatable == *"\"$name\""* ]] || fail "$name is not activatable: $activatable"
[[ $(bus NameHasOwner "string:$name") == *"boolean false"* ]] || fail "$name has an owner before any call"

# A call starts cadhost (without a drawing), which answers it.
state=$(dbus-send --session --print-reply --reply-timeout=20000 --dest=$name /Gcad/Application \
  Gcad.Application.GetWindowState)
pid=$(bus GetConnectionUnixProcessID "string:$name" | awk '/uint32/ {print $2}')
started=$(readlink "/proc/$pid/exe" || true)
same=true
[[ -z ${3:-} ]] || cmp -s "/proc/$pid/exe" "$3" || same=false
[[ -n $pid ]] && kill "$pid"
[[ -z ${2:-} || $started == "$2" ]] || fail "the bus started $started instead of $2"
$same || fail "the bus started another $2 than $3"
[[ $state == *"int32 1"* ]] || fail "the started cadhost answered: $state"
echo "ok: $name is activatable and starts cadhost (pid $pid)"
