#!/usr/bin/env bash
# Fetches and unpacks Debian's source package of LibreCAD into the folder given (the build folder), for its
# plugin headers. apt runs with a configuration of its own below that folder, whose deb-src entries are
# derived from the machine's own apt sources; the system's apt configuration is left as it is.
# Usage: librecad-source.sh <folder>; prints the unpacked source tree's path.
set -euo pipefail
dest=$(mkdir -p "$1" && cd "$1" && pwd)
existing=$(find "$dest" -maxdepth 1 -type d -name 'librecad-*' | sort | tail -1)
if [[ -n $existing && -f $existing/librecad/src/plugins/document_interface.h ]]; then
  echo "$existing"
  exit 0
fi

apt=$dest/apt
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
: >"$apt/sources.list"
# One-line sources: every "deb" line also as "deb-src".
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $f ]] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt/sources.list"
done
# deb822 sources: each stanza whose Types hold "deb" also as a stanza of type deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ && !/(^|\n)Enabled:[[:space:]]*no/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
    "$f" >"$apt/sources.list.d/$(basename "$f")"
done

opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
      -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
apt-get "${opts[@]}" -qq update >&2
(cd "$dest" && apt-get "${opts[@]}" -qq source librecad >&2)
find "$dest" -maxdepth 1 -type d -name 'librecad-*' | sort | tail -1
