#!/usr/bin/env bash
# Builds everything in debug from scratch and runs every test.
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
