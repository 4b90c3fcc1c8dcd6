#!/usr/bin/env bash
# browser-test-deps.sh DIR: installs the npm packages of the browser test
# (tests/tools/browser/package-lock.json, exactly, with npm ci) into
# DIR/node_modules. Nothing when DIR already holds that lock file's install.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/tools/browser" && pwd)"
dir="$1"
mkdir -p "$dir"
if [ -d "$dir/node_modules" ] && cmp -s "$src/package-lock.json" "$dir/package-lock.json"; then
  exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$src/.npmrc" "$dir/"
cd "$dir"
npm ci --no-audit --no-fund --loglevel=error
