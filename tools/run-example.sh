#!/usr/bin/env bash
# Builds korvane and turns the shipped example into out/demo.pdf (print it
# with `lp out/demo.pdf`), and into BMP files, one per staff system, in the
# same folder (p01.bmp, p02.bmp, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target korvane
mkdir -p out
cp examples/demo.mid examples/demo.txt out/
cd out
../build/korvane --output=pdf demo.mid </dev/null
../build/korvane --output=bmp demo.mid </dev/null
ls -l demo.pdf p*.bmp 2>/dev/null || true
