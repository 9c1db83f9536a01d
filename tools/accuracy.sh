#!/usr/bin/env bash
# Prints the accuracy figures of the notation pieces: korvane's classic and
# best notation and, where mscore3 is installed, MuseScore 3's MIDI import of
# the same MIDI files. Usage: tools/accuracy.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j "$(nproc)" --target korvane_tests >/dev/null
keep=$(mktemp -d)
trap 'rm -rf "$keep"' EXIT
KORVANE_ACCURACY_DIR="$keep" "$build/korvane_tests" --gtest_filter='Accuracy.BestNotationReadsThePiecesAsWritten' |
  sed -n '/^piece/,/^all/p'
if command -v mscore3 >/dev/null; then
  echo
  python3 tools/musescore_accuracy.py "$keep"
fi
