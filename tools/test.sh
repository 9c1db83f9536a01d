#!/usr/bin/env bash
# Builds korvane and runs every test. Usage: tools/test.sh [build-dir]
# With KORVANE_SANITIZE=1 the build uses AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=${1:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE="${KORVANE_SANITIZE:-0}" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300
