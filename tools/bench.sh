#!/usr/bin/env bash
# Measures, in one run, what the PDF and PNG pages cost against the BMP run of
# the same piece and prints the ratios, and the peak memory of the PDF run of
# a 3,200-bar piece against a 100-bar one. Usage: tools/bench.sh [-n RUNS]
# It builds korvane (build-bench/), makes long pieces of six busy tracks
# (100, 400 and 3,200 bars) and takes the shipped example and real pieces,
# then runs each output RUNS times (default 5), in turn, and prints the
# median seconds, the ratios PDF:BMP and PNG:BMP, and the peak resident set.
# Targets: PDF:BMP at most 2; peak memory at 3,200 bars within 1.5 times that
# at 100 bars and below 64 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
if [ "${1:-}" = "-n" ]; then runs=$2; fi

tools/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target korvane >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/demo.mid examples/demo.txt "$work/"
for name in piano sonatina long; do cp "tests/data/realfiles/$name.mid" "$work/real-$name.mid"; done

python3 - "$work" <<'EOF'
# Long pieces: six tracks of eighth notes, chords on two of them.
import struct, sys
def vlq(n):
    out = [n & 0x7F]
    while n > 127:
        n >>= 7
        out.insert(0, 0x80 | (n & 0x7F))
    return bytes(out)
def track(events):
    body = b"".join(events) + vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body
def piece(bars):
    tracks = [track([vlq(0) + b"\xff\x51\x03\x07\xa1\x20", vlq(0) + b"\xff\x58\x04\x04\x02\x18\x08"])]
    for t in range(6):
        events, channel = [], t
        for i in range(bars * 8):
            keys = [36 + 8 * t + (i * (t + 3)) % 12]
            if t in (1, 3) and i % 2 == 0:
                keys.append(keys[0] + 4)
            for k, key in enumerate(keys):
                events.append(vlq(0) + bytes([0x90 | channel, key, 90]))
            for k, key in enumerate(keys):
                events.append(vlq(240 if k == 0 else 0) + bytes([0x80 | channel, key, 64]))
        tracks.append(track(events))
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), 480) + b"".join(tracks)
for bars in (100, 400, 3200):
    open("%s/long%d.mid" % (sys.argv[1], bars), "wb").write(piece(bars))
EOF

program=$(realpath build-bench/korvane)

# Runs the program on a piece with an output, RUNS times in turn with the
# other outputs, in a fresh directory each time; prints per output the median
# seconds and the largest peak resident set in KB.
measure() {
  python3 - "$program" "$work" "$runs" "$@" <<'EOF'
import os, shutil, statistics, subprocess, sys, tempfile, time
program, work, runs, piece, outputs = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5:]
times = {o: [] for o in outputs}
peaks = {o: 0 for o in outputs}
for _ in range(runs):
    for output in outputs:
        with tempfile.TemporaryDirectory(dir=work) as directory:
            for ending in (".mid", ".txt"):
                if os.path.exists(os.path.join(work, piece + ending)):
                    shutil.copy(os.path.join(work, piece + ending), directory)
            start = time.perf_counter()
            child = subprocess.Popen([program, "--output=" + output, piece + ".mid"], cwd=directory,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=dict(os.environ, TEMP=directory))
            _, status, usage = os.wait4(child.pid, 0)
            times[output].append(time.perf_counter() - start)
            peaks[output] = max(peaks[output], usage.ru_maxrss)
            if status != 0:
                sys.exit("korvane --output=%s %s failed" % (output, piece))
print(" ".join("%.4f %d" % (statistics.median(times[o]), peaks[o]) for o in outputs))
EOF
}

printf '%-26s %9s %9s %9s %8s %8s %9s %9s\n' piece 'bmp s' 'pdf s' 'png s' pdf:bmp png:bmp 'pdf KB' 'bmp KB'
for piece in demo real-piano real-sonatina real-long long100 long400 long3200; do
  read -r bmp bmp_kb pdf pdf_kb png png_kb < <(measure "$piece" bmp pdf png)
  printf '%-26s %9.3f %9.3f %9.3f %8.2f %8.2f %9d %9d\n' "$piece" "$bmp" "$pdf" "$png" \
    "$(awk -v a="$pdf" -v b="$bmp" 'BEGIN { print a / b }')" \
    "$(awk -v a="$png" -v b="$bmp" 'BEGIN { print a / b }')" "$pdf_kb" "$bmp_kb"
done

# Peak memory of the PDF run, 3,200 bars against 100 bars.
read -r _ small < <(runs=1 measure long100 pdf)
read -r _ large < <(runs=1 measure long3200 pdf)
echo
printf 'pdf peak KB: 100 bars %d, 3200 bars %d, ratio %.2f (target <= 1.5, and < 65536 KB)\n' \
  "$small" "$large" "$(awk -v a="$large" -v b="$small" 'BEGIN { print a / b }')"
