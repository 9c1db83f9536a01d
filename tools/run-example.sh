#!/usr/bin/env bash
# Builds korvane and turns the shipped example into BMP files, one per staff
# system, in the folder out/ (p01.bmp, p02.bmp, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target korvane
mkdir -p out
cp examples/demo.mid examples/demo.txt out/
cd out
../build/korvane --output=bmp demo.mid </dev/null
ls -l p*.bmp 2>/dev/null || true
