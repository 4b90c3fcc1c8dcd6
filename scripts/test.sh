#!/usr/bin/env bash
# Builds everything in debug from scratch and runs every test. ctest starts
# the private PostgreSQL cluster the store's tests use (scripts/pg-cluster.sh,
# the fixture pg.cluster) and removes it at the end.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/deps.sh

kv_install_packages "${KV_BUILD_PACKAGES[@]}" "${KV_TEST_PACKAGES[@]}"
kv_install_npm
rm -rf build/debug
cmake --preset debug
cmake --build --preset debug
scripts/browser-test-deps.sh build/debug/browser-test
ctest --preset debug
