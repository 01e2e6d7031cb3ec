#!/usr/bin/env bash
# Checks of an installation: the Debian package unpacked into a temporary root, or cmake --install into a
# temporary prefix.
# Usage: check_package.sh <check> <package.deb> <build folder> <version> <host packaging test> <test bus config>
#   lintian  — lintian reports no error on the package
#   files    — the package holds every file; desktop entries, AppStream data and manual pages validate; its
#              service file starts /usr/bin/cadhost; cadhost --version and zeltoedit (offscreen) run from the
#              root, and the installed editor keeps its INI file in the user's config folder
#   bus      — on a private bus whose service folder is the root's, the name is activatable and a call starts
#              the packaged cadhost (laid over /usr/bin in a mount namespace that only this check sees)
#   prefix   — cmake --install into a temporary prefix installs every file, and on a private bus whose service
#              folder is the prefix's, a call starts the cadhost installed there
set -euo pipefail
check=$1 deb=$2 build=$3 version=$4 hostCheck=$5 busConfig=$6
fail() { echo "FAILED: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Every file an installation below prefix $1 holds, and its service file starting $2/bin/cadhost.
checkInstalled() {
  local prefix=$1 installed=$2
  local expected=(
    bin/zeltoedit bin/cadhost bin/zeltoedit-batch
    share/dbus-1/services/Gcad.Application._23.service share/dbus-1/interfaces/Gcad.xml
    share/applications/zeltoedit.desktop share/applications/cadhost.desktop
    share/metainfo/org.zeltoedit.ZeltoEdit.metainfo.xml share/metainfo/org.zeltoedit.cadhost.metainfo.xml
    share/man/man1/zeltoedit.1.gz share/man/man1/cadhost.1.gz share/man/man1/zeltoedit-batch.1.gz
    share/doc/zeltoedit/copyright share/doc/zeltoedit/changelog.gz
  )
  local icon size
  for icon in zeltoedit cadhost; do
    expected+=("share/icons/hicolor/scalable/apps/$icon.svg")
    for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$icon.png"); done
  done
  for f in "${expected[@]}"; do [[ -s $prefix/$f ]] || fail "the installation lacks $installed/$f"; done
  local service=$prefix/share/dbus-1/services/Gcad.Application._23.service
  grep -qx "Exec=$installed/bin/cadhost" "$service" || fail "the service file does not start $installed/bin/cadhost: $(cat "$service")"
  # The manual pages name the files where this installation put them, and cadhost's every option.
  local page option
  for page in zeltoedit cadhost; do
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -qF "$installed/share/dbus-1/services/Gcad.Application._23.service" ||
      fail "man $page does not name $installed/share/dbus-1/services"
  done
  for option in $("$prefix/bin/cadhost" --help | grep -o -- '--[a-z-]*' | sort -u); do
    zcat "$prefix/share/man/man1/cadhost.1.gz" | grep -qF -- "${option//-/\\-}" || fail "man cadhost leaves out $option"
  done
}

# On a private bus whose service folder is $1's, the name is activatable and a call starts the program $2
# (whose contents are those of file $3); the desktop entries below $1 validate.
checkActivation() {
  sed "s|@ZELTO_TEST_SERVICE_DIR@|$1/share/dbus-1/services|" "$busConfig" >"$work/session.conf"
  dbus-run-session --config-file="$work/session.conf" -- bash "$hostCheck" "$1/share/applications" "$2" "$3"
}

case $check in
lintian)
  # Tags are shown down to warnings; only errors fail the check.
  lintian --fail-on error --display-level '>=warning' "$deb"
  ;;

files)
  dpkg-deb -x "$deb" "$work/root"
  prefix=$work/root/usr
  checkInstalled "$prefix" /usr
  for icon in "$prefix"/share/icons/hicolor/*x*/apps/*.png; do
    size=${icon#"$prefix"/share/icons/hicolor/}; size=${size%%x*}
    [[ $(file -b "$icon") == *"PNG image data, $size x $size"* ]] || fail "$icon: $(file -b "$icon")"
  done
  grep -qx 'MimeType=image/vnd.dxf;' "$prefix/share/applications/cadhost.desktop" || fail "cadhost does not open DXF files"
  desktop-file-validate "$prefix"/share/applications/*.desktop
  for metainfo in "$prefix"/share/metainfo/*.metainfo.xml; do appstreamcli validate --no-net "$metainfo"; done
  for page in zeltoedit cadhost zeltoedit-batch; do
    out=$(MANWIDTH=100 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [[ -z $out ]] || fail "man $page: $out"
  done

  [[ $("$prefix/bin/cadhost" --version) == "cadhost $version" ]] || fail "cadhost --version"
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 "$prefix/bin/zeltoedit-batch" --help | grep -q '^Usage: zeltoedit-batch' || fail "zeltoedit-batch --help"
  ZELTOEDIT_SNAPSHOT=$work/zeltoedit.png timeout 60 "$prefix/bin/zeltoedit" || fail "the installed zeltoedit did not run"
  [[ -s $work/zeltoedit.png ]] || fail "the installed zeltoedit showed no window"
  grep -q '^Left=' "$XDG_CONFIG_HOME/zeltoedit/zeltoedit.ini" || fail "no INI file in the config folder"
  [[ ! -e $prefix/bin/zeltoedit.ini ]] || fail "the installed zeltoedit wrote its INI file beside itself"
  ;;

bus)
  dpkg-deb -x "$deb" "$work/root"
  namespace=(unshare --mount --propagation private)
  [[ $(id -u) == 0 ]] || namespace=(unshare --user --map-root-user --mount --propagation private)
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "no mount namespace here: the bus check cannot lay the package over /usr/bin"
    exit 77
  fi
  export -f checkActivation
  export work busConfig hostCheck
  "${namespace[@]}" bash -c '
    set -e
    mount -t overlay overlay -o "lowerdir=$1/usr/bin:/usr/bin" /usr/bin
    checkActivation "$1/usr" /usr/bin/cadhost "$1/usr/bin/cadhost"
  ' bash "$work/root"
  ;;

prefix)
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  checkInstalled "$work/prefix" "$work/prefix"
  checkActivation "$work/prefix" "$work/prefix/bin/cadhost" "$work/prefix/bin/cadhost"
  ;;

*) fail "unknown check $check" ;;
esac
echo "ok: $check"
