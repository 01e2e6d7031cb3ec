#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from what clang-format makes of it (.clang-format at the
# root), naming each such file. Exits 77 (skipped) when clang-format is not installed.
# Usage: scripts/check_format.sh   (fix with: clang-format -i <file>...)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (Debian: clang-format): the format is not checked"
  exit 77
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -t files < <(find app bench cad cadhost fuzz librecad-plugin tests transform \
                         \( -name '*.cpp' -o -name '*.h' \) -print 2>/dev/null | sort)
fi
# One clang-format for all files; it names every line it would change as "<file>:<line>:<col>: error: ...".
report=$(clang-format --dry-run -Werror "${files[@]}" 2>&1 >/dev/null) && exit_code=0 || exit_code=$?
if [ "$exit_code" != 0 ]; then
  bad=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
  if [ -z "$bad" ]; then
    printf '%s\n' "$report"
    exit 1
  fi
  while read -r f; do echo "$f: not as clang-format formats it (run: clang-format -i $f)"; done <<<"$bad"
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
