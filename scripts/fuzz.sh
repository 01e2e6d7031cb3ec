#!/usr/bin/env bash
# Runs the DXF fuzz target the same way every time (not part of scripts/test.sh): builds it with clang
# into build-fuzz/, writes the seed drawings with fuzz/make_seeds.py (ezdxf) beside the test fixtures and
# the sample, and runs libFuzzer with the dictionary on them and on the corpus it keeps in
# build-fuzz/corpus/ from run to run. Inputs that fail land in build-fuzz/findings/.
#
# Usage: scripts/fuzz.sh [seconds]   (600 unless told; FUZZ_RUNS=N stops after N executions instead)
# The time limit of one input is generous: the machine the fuzzer shares may leave it little CPU.
# The last lines of the output are libFuzzer's figures: executions (stat::number_of_executed_units),
# coverage (cov: and ft: of the last status line) and peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=OFF -DZELTO_BUILD_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzz_dxf_reader
rm -rf "$BUILD/seeds"
/usr/bin/python3 fuzz/make_seeds.py "$BUILD/seeds"
cp tests/cadhost/fixtures/*.dxf samples/*.dxf "$BUILD/seeds/"
mkdir -p "$BUILD/corpus" "$BUILD/findings"
limit=(-max_total_time="${1:-600}")
if [[ -n ${FUZZ_RUNS:-} ]]; then
  limit=(-runs="$FUZZ_RUNS")
fi
exec "$BUILD/bin/fuzz_dxf_reader" -dict=fuzz/dxf.dict -timeout=120 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$BUILD/findings/" "${limit[@]}" "$BUILD/corpus" "$BUILD/seeds"
