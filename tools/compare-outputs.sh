#!/usr/bin/env bash
# Runs this korvane and another build on every shipped example and test piece
# (and two pieces made by tools/make_bench_piece.py), with every output, and
# compares the BMP, PDF (but for its creation date) and PNG files, the
# printer streams, the note dumps and the messages byte for byte. Usage: tools/compare-outputs.sh OTHER_KORVANE [THIS_KORVANE]
# (the font image beside each binary). Prints one line per difference and
# exits non-zero when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: tools/compare-outputs.sh OTHER_KORVANE [THIS_KORVANE]" >&2
  exit 2
fi
other=$(realpath "$1")
if [ $# -ge 2 ]; then
  this=$(realpath "$2")
else
  tools/install-deps.sh
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF >/dev/null
  cmake --build build-bench -j 8 --target korvane >/dev/null
  this=$(realpath build-bench/korvane)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pieces=$work/pieces
mkdir -p "$pieces"
cp examples/demo.mid examples/demo.txt "$pieces/"
for f in tests/data/realfiles/*.mid tests/data/realfiles/*.txt fuzz/corpus/midi_reader/*.mid; do
  cp "$f" "$pieces/$(basename "$(dirname "$f")")-$(basename "$f")"
done
python3 tools/make_bench_piece.py long 40 "$pieces/long40.mid"
python3 tools/make_bench_piece.py sawtooth 12 "$pieces/sawtooth12.mid"

# Runs program $1 on piece $2 with output $3 in the empty directory $4.
run() {
  local program=$1 piece=$2 output=$3 dir=$4
  mkdir -p "$dir"
  cp "$pieces/$piece.mid" "$dir/"
  if [ -f "$pieces/$piece.txt" ]; then cp "$pieces/$piece.txt" "$dir/"; fi
  (cd "$dir" && TEMP=$dir timeout 300 "$program" "--output=$output" --printer=out.prn --dump=dump.txt \
    "$piece.mid" </dev/null >stdout.txt 2>&1; echo "exit $?" >>stdout.txt) || true
  rm -f "$dir/$piece.mid" "$dir/$piece.txt"
}

outputs=(bmp bmp-a2 bj10v bj10v-a2 escp180 pcpr)
if "$this" --help 2>&1 | grep -q 'pdf'; then outputs+=(pdf png); fi

# A PDF file carries the moment it was made; that field is set aside.
undate_pdfs() {
  python3 - "$@" <<'EOF'
import re, sys
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    open(path, "wb").write(re.sub(rb"/CreationDate \(D:[0-9]+Z?\)", b"/CreationDate ()", data))
EOF
}

differences=0
compared=0
for midi in "$pieces"/*.mid; do
  piece=$(basename "$midi" .mid)
  for output in "${outputs[@]}"; do
    case_dir=$work/$piece.$output
    run "$other" "$piece" "$output" "$case_dir/other"
    run "$this" "$piece" "$output" "$case_dir/this"
    # The screen's closing line carries the elapsed time; everything else must agree.
    for side in other this; do
      grep -av 'Normally End' "$case_dir/$side/stdout.txt" | sed 's/[0-9.]*秒//' >"$case_dir/$side/stdout.cmp" || true
      rm "$case_dir/$side/stdout.txt"
    done
    pdfs=$(find "$case_dir" -type f -name '*.pdf')
    if [ -n "$pdfs" ]; then undate_pdfs $pdfs; fi
    if ! diff -r -q "$case_dir/other" "$case_dir/this" >"$case_dir.diff" 2>&1; then
      sed "s|$case_dir/||g; s|^|$piece --output=$output: |" "$case_dir.diff"
      differences=$((differences + 1))
    fi
    compared=$((compared + 1))
    rm -rf "$case_dir" "$case_dir.diff"
  done
done
echo "$compared runs compared, $differences with differences"
[ "$differences" -eq 0 ]
