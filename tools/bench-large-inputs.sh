#!/usr/bin/env bash
# The benchmark section of the large inputs whose fast paths the tests hold to
# counts of the work done: each piece against a plain piece of the same music,
# as ratios measured in this one run. Usage:
#   tools/bench-large-inputs.sh [-n RUNS] [KORVANE]
# It builds korvane (build-bench/) unless a binary (with its font image beside
# it) is given, then runs each pair RUNS times (default 5) in turn and prints
# the median seconds of both and their ratio:
#   - two bars of 1,920 one-tick notes each (far wider than the page) against
#     two bars of quarters, both with the shortest value 96;
#   - a time signature at each of 60,000 bars under eight quarters against the
#     same quarters under one signature.
# A ratio that grows with the size of the input is a fast path lost.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
if [ "${1:-}" = "-n" ]; then
  runs=$2
  shift 2
fi
program=${1:-}
if [ -z "$program" ]; then
  tools/install-deps.sh
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF >/dev/null
  cmake --build build-bench -j 8 --target korvane >/dev/null
  program=build-bench/korvane
fi
program=$(realpath "$program")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The pieces, format 1 at 480 ticks a quarter: a tempo track and one track.
python3 - "$work" <<'EOF'
import struct
import sys

out = sys.argv[1]


def vlq(n):
    data = [n & 0x7F]
    n >>= 7
    while n:
        data.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(data))


def chunk(events):
    body = b"".join(vlq(delta) + data for delta, data in events) + b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def piece(name, conductor, music):
    with open(f"{out}/{name}.mid", "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 2, 480) + chunk(conductor) + chunk(music))


tempo = (0, b"\xff\x51\x03\x07\xa1\x20")
key = (0, b"\xff\x59\x02\x00\x00")
four_four = b"\xff\x58\x04\x04\x02\x18\x08"
quarters = []
for i in range(8):
    quarters += [(0, bytes([0x90, 60 + i, 100])), (480, bytes([0x80, 60 + i, 0]))]
packed = []
for i in range(3840):
    packed += [(0, bytes([0x90, 40 + i % 50, 90])), (1, bytes([0x80, 40 + i % 50, 0]))]
piece("packed", [tempo, (0, four_four), key], packed)
piece("quarters", [tempo, (0, four_four), key], quarters)
piece("quarters96", [tempo, (0, four_four), key], quarters)
piece("signatures", [tempo, key] + [(0 if m == 0 else 1920, four_four) for m in range(60000)], quarters)
for name in ("packed", "quarters96"):
    with open(f"{out}/{name}.txt", "wb") as f:
        f.write("最小音符 96\n".encode("cp932"))
EOF

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds of one run of the program on piece $1 in a fresh directory.
seconds_of() {
  local dir=$work/run
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$work/$1.mid" "$dir/"
  if [ -f "$work/$1.txt" ]; then cp "$work/$1.txt" "$dir/"; fi
  local start end
  start=$(date +%s.%N)
  if ! (cd "$dir" && TEMP="$dir" "$program" --output=bmp "$1.mid" >/dev/null 2>&1 </dev/null); then
    echo "korvane failed on $1" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

printf '%-40s %9s %9s %7s\n' 'large input : plain piece' large plain ratio
printf '%-40s %9s %9s %7s\n' '' s s ''
# One pair: the large piece $1 against the plain piece $2.
bench_pair() {
  local large=$1 plain=$2 label=$3
  : >"$work/large.times"
  : >"$work/plain.times"
  for ((r = 0; r < runs; ++r)); do
    seconds_of "$large" >>"$work/large.times"
    seconds_of "$plain" >>"$work/plain.times"
  done
  local l p
  l=$(median <"$work/large.times")
  p=$(median <"$work/plain.times")
  printf '%-40s %9.3f %9.3f %7.1f\n' "$label" "$l" "$p" "$(awk -v a="$l" -v b="$p" 'BEGIN { print a / b }')"
}

bench_pair packed quarters96 "3,840 notes in two bars : 8 quarters"
bench_pair signatures quarters "60,000 signatures : one"
