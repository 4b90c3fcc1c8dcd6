#!/usr/bin/env bash
# Builds the kvmodel command in release from scratch and runs its demo.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/deps.sh

kv_install_packages "${KV_BUILD_PACKAGES[@]}"
rm -rf build/release
cmake --preset release
cmake --build --preset release --target kvmodel
build/release/tools/kvmodel demo
