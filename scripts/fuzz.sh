#!/usr/bin/env bash
# Builds the fuzz targets with clang (instrumented, with the address and
# undefined-behaviour sanitizers) and runs the database reader's for a
# bounded time (KV_FUZZ_SECONDS, default 60) from the seeds of fuzz/corpus.
# A crash, a leak or a failed check stops the run non-zero; the input that
# caused it is kept under build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/deps.sh

kv_install_packages "${KV_BUILD_PACKAGES[@]}" "${KV_TEST_PACKAGES[@]}"
seconds="${KV_FUZZ_SECONDS:-60}"
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON \
  -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF -DKV_BUILD_TOOLS=OFF -DKV_INSTALL_TEST=OFF
cmake --build "$build" --target kvfuzz_dbreader kvfuzz_seeds

# New inputs found while fuzzing go to a scratch copy of the corpus, so the
# committed seeds stay as they are; the seeds are made afresh too, so a
# change of the format cannot leave them stale.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/artifacts"
cp fuzz/corpus/* "$work/corpus/"
"$build/fuzz/kvfuzz_seeds" "$work/corpus"

"$build/fuzz/kvfuzz_dbreader" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 "$work/corpus"
