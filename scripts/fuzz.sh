#!/usr/bin/env bash
# Runs the DXF fuzz target the same way every time (not part of scripts/test.sh), at the lowest priority
# (nice 19, one process), resuming from the corpus it keeps in build-fuzz/corpus/:
#  1. builds the target with clang into build-fuzz/: fuzz_dxf_reader (undefined-behaviour checks, fast)
#     and fuzz_dxf_reader_asan (address checks as well);
#  2. writes the seed drawings with fuzz/make_seeds.py (ezdxf) into build-fuzz/seeds/, with the test
#     fixtures that fit the input size limit;
#  3. merges corpus and seeds into a fresh, minimal corpus (every coverage feature kept once);
#  4. fuzzes with fuzz_dxf_reader: inputs of at most FUZZ_MAX_LEN bytes (32 KiB unless told), so that an
#     execution stays well under a millisecond;
#  5. replays the new inputs of the corpus and the findings with fuzz_dxf_reader_asan.
# Inputs that fail land in build-fuzz/findings/; each run appends its figures to build-fuzz/runs.tsv
# (end time, seconds, executions, exec/s, cov, ft, corpus files, findings) and prints them.
#
# Usage: scripts/fuzz.sh [seconds]   (600 unless told; FUZZ_RUNS=N stops after N executions instead)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
MAX_LEN=${FUZZ_MAX_LEN:-32768}
run() { nice -n 19 "$@"; }
# Shorter allocation bookkeeping: a fault is replayed with the full reports when it is looked into.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=2}

CC=clang CXX=clang++ run cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=OFF -DZELTO_BUILD_FUZZ=ON >/dev/null
run cmake --build "$BUILD" --target fuzz_dxf_reader fuzz_dxf_reader_asan

rm -rf "$BUILD/seeds" "$BUILD/corpus.new"
run /usr/bin/python3 fuzz/make_seeds.py "$BUILD/seeds"
find tests/cadhost/fixtures -name '*.dxf' -size -"$((MAX_LEN / 1024 + 1))"k -exec cp {} "$BUILD/seeds/" \;
mkdir -p "$BUILD/corpus" "$BUILD/corpus.new" "$BUILD/findings" "$BUILD/logs"

common=(-dict=fuzz/dxf.dict -max_len="$MAX_LEN" -timeout=30 -rss_limit_mb=2048
  -artifact_prefix="$BUILD/findings/")
run "$BUILD/bin/fuzz_dxf_reader" "${common[@]}" -merge=1 "$BUILD/corpus.new" "$BUILD/corpus" \
  "$BUILD/seeds" 2>"$BUILD/logs/merge.log"
rm -rf "$BUILD/corpus"
mv "$BUILD/corpus.new" "$BUILD/corpus"

limit=(-max_total_time="${1:-600}")
if [[ -n ${FUZZ_RUNS:-} ]]; then
  limit=(-runs="$FUZZ_RUNS")
fi
log="$BUILD/logs/run-$(date -u +%Y%m%dT%H%M%S).log"
start=$(date +%s)
status=0
run "$BUILD/bin/fuzz_dxf_reader" "${common[@]}" -print_final_stats=1 "${limit[@]}" "$BUILD/corpus" \
  2>"$log" || status=$?
seconds=$(($(date +%s) - start))

# The address checks over the inputs kept since the last replay (files are named by their contents;
# remove build-fuzz/replayed.txt to replay them all) and over every finding. -runs=0: each input once.
replay=0
touch "$BUILD/replayed.txt"
rm -rf "$BUILD/replay"
mkdir -p "$BUILD/replay"
comm -13 <(sort "$BUILD/replayed.txt") <(find "$BUILD/corpus" -type f -printf '%f\n' | sort) |
  while read -r name; do cp "$BUILD/corpus/$name" "$BUILD/replay/"; done
run "$BUILD/bin/fuzz_dxf_reader_asan" "${common[@]}" -runs=0 "$BUILD/replay" \
  2>"$BUILD/logs/replay.log" || replay=$?
if ((replay == 0)); then
  find "$BUILD/replay" -type f -printf '%f\n' | sort -u -o "$BUILD/replayed.txt" - "$BUILD/replayed.txt"
fi
for finding in "$BUILD"/findings/*; do
  [[ -e $finding ]] || continue
  run "$BUILD/bin/fuzz_dxf_reader_asan" -runs=1 "$finding" >>"$BUILD/logs/replay.log" 2>&1 || replay=1
done

figure() { grep -o "$1 *[0-9]*" "$log" | tail -1 | grep -o '[0-9]*$' || echo 0; }
execs=$(grep -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
rate=$(grep -o 'average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
files=$(find "$BUILD/corpus" -type f | wc -l)
findings=$(find "$BUILD/findings" -type f | wc -l)
printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$seconds" "$execs" "$rate" \
  "$(figure cov:)" "$(figure ft:)" "$files" "$findings" | tee -a "$BUILD/runs.tsv"
echo "log: $log; executions in all: $(awk -F'\t' '{n += $3} END {print n}' "$BUILD/runs.tsv")"
if ((status != 0 || replay != 0)); then
  echo "a fault was found: see $log, $BUILD/logs/replay.log and $BUILD/findings/" >&2
  exit 1
fi
