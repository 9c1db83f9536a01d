#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for
# a bounded time on a copy of its seed corpus; fails on any finding.
# Usage: tools/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh clang libclang-rt-dev
seconds=${1:-60}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_TESTS=OFF -DKORVANE_SANITIZE=ON -DKORVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The targets' scratch folders go there too, so that nothing stays behind even
# when a target is stopped by a finding.
export TMPDIR="$work"
status=0
for target in midi_reader option_file image_loader conversion; do
  mkdir -p "$work/$target"
  cp -r "fuzz/corpus/$target/." "$work/$target/"
  echo "fuzzing $target for ${seconds}s"
  if ! (cd "$work" && "$OLDPWD/$build/fuzz_$target" -max_total_time="$seconds" -timeout=600 -rss_limit_mb=2048 \
        -print_final_stats=0 "$work/$target" >"$work/$target.log" 2>&1); then
    echo "fuzz_$target found a fault:"
    tail -n 60 "$work/$target.log"
    status=1
  fi
done
exit $status
