#!/usr/bin/env bash
# Times korvane against the cost of just writing its output, and the PDF and
# PNG pages against the BMP files of the same piece, and prints the ratios
# measured in this one run. Usage:
#   tools/bench.sh [-n RUNS] [OTHER_KORVANE]
# It builds korvane (build-bench/) and a small helper, makes long pieces
# (tools/make_bench_piece.py) and takes a few shipped examples, then for each
# piece and output runs the program RUNS times (default 7) and a writer that
# puts the same output bytes into a directory beside it, in turn, and prints
# the median seconds, the median of the round-by-round ratios program:limit
# and the median peak resident memory. Given a second korvane binary (its
# font image beside it), it runs that one in the same rounds and prints both,
# "other" and "this", so that a before/after pair comes from one run. It then
# prints the PDF:BMP and PNG:BMP ratios and the PDF run's memory at 3,200
# bars (when the PDF output is built), seconds per MB of MIDI for a
# pitch-bend sawtooth, and the peak memory of 3,200-bar pieces against
# 100-bar ones.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=7
if [ "${1:-}" = "-n" ]; then
  runs=$2
  shift 2
fi
other=${1:-}
if [ -n "$other" ]; then other=$(realpath "$other"); fi

tools/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target korvane >/dev/null
this=$(realpath build-bench/korvane)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
helper=$work/bench_helper
c++ -std=c++17 -O2 -o "$helper" tools/bench_helper.cpp

pieces=$work/pieces
mkdir -p "$pieces"
python3 tools/make_bench_piece.py long 400 "$pieces/long400.mid"
python3 tools/make_bench_piece.py long 100 "$pieces/long100.mid"
python3 tools/make_bench_piece.py long 3200 "$pieces/long3200.mid"
python3 tools/make_bench_piece.py quarters 100 "$pieces/quarters100.mid"
python3 tools/make_bench_piece.py quarters 3200 "$pieces/quarters3200.mid"
python3 tools/make_bench_piece.py sawtooth 100 "$pieces/sawtooth.mid"
cp examples/demo.mid examples/demo.txt "$pieces/"
for name in piano sonatina long; do cp "tests/data/realfiles/$name.mid" "$pieces/real-$name.mid"; done

pdf_built=no
if "$this" --help 2>&1 | grep -q 'pdf'; then pdf_built=yes; fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median of the round-by-round ratios of the seconds in file $1 to those
# in file $2.
round_ratios() { paste -d' ' "$1" "$2" | awk '{ print $1 / $3 }' | median | awk '{ printf "%.1f", $1 }'; }

# A fresh directory holding the piece (and its option file) for one program.
prepare() {
  local dir=$1 piece=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$pieces/$piece.mid" "$dir/"
  if [ -f "$pieces/$piece.txt" ]; then cp "$pieces/$piece.txt" "$dir/"; fi
}

# Runs program $1 on piece $2 with output $3 in directory $4; appends
# "seconds kilobytes" to file $5.
run_program() {
  local program=$1 piece=$2 output=$3 dir=$4
  local args=("--output=$output")
  case $output in
    bj10v) args+=("--printer=out.prn") ;;
  esac
  "$helper" run "$dir" "$program" "${args[@]}" "$piece.mid" >>"$5"
}

# The files a run left beside its input.
keep_outputs() {
  local dir=$1 target=$2
  mkdir -p "$target"
  find "$dir" -maxdepth 1 -type f ! -name '*.mid' ! -name '*.txt' ! -name '.*' -exec cp {} "$target/" \;
}

printf '%-34s %9s %9s %9s %8s %8s %10s %10s\n' case other this limit other: this: 'other KB' 'this KB'
printf '%-34s %9s %9s %9s %8s %8s %10s %10s\n' '' s s s limit limit RSS RSS

# One case: piece, output, label. Prints one line of medians and ratios; the
# other program takes part when it has that output.
bench_case() {
  local piece=$1 output=$2 label=$3
  local case_dir=$work/case
  local other=$other
  if [ -n "$other" ] && ! "$other" --help 2>&1 | grep -q -- "$output"; then other=""; fi
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  prepare "$case_dir/this" "$piece"
  run_program "$this" "$piece" "$output" "$case_dir/this" "$case_dir/warm"
  keep_outputs "$case_dir/this" "$case_dir/reference"
  # The writer has a directory of its own beside the program's, holding the
  # same files. Before every timed run the file system is synced (not timed):
  # each run then replaces files that are on disk, as a run of a piece made
  # before does, instead of waiting for the files of the run before it to be
  # written back.
  keep_outputs "$case_dir/this" "$case_dir/limit"
  if [ -n "$other" ]; then
    prepare "$case_dir/other" "$piece"
    run_program "$other" "$piece" "$output" "$case_dir/other" "$case_dir/warm"
  fi
  : >"$case_dir/this.times"
  : >"$case_dir/other.times"
  : >"$case_dir/limit.times"
  for ((r = 0; r < runs; ++r)); do
    if [ -n "$other" ]; then
      sync -f "$case_dir"
      run_program "$other" "$piece" "$output" "$case_dir/other" "$case_dir/other.times"
    fi
    sync -f "$case_dir"
    run_program "$this" "$piece" "$output" "$case_dir/this" "$case_dir/this.times"
    sync -f "$case_dir"
    "$helper" run "$case_dir/limit" "$helper" write "$case_dir/reference" "$case_dir/limit" >>"$case_dir/limit.times"
  done
  local t l tk tl ok="-" o="-" ol="-"
  t=$(cut -d' ' -f1 "$case_dir/this.times" | median)
  tk=$(cut -d' ' -f2 "$case_dir/this.times" | median)
  l=$(cut -d' ' -f1 "$case_dir/limit.times" | median)
  # The ratios are taken round by round, each against the limit measured in
  # the same round, so that a machine whose speed drifts still compares.
  tl=$(round_ratios "$case_dir/this.times" "$case_dir/limit.times")
  if [ -n "$other" ]; then
    o=$(cut -d' ' -f1 "$case_dir/other.times" | median)
    ok=$(cut -d' ' -f2 "$case_dir/other.times" | median)
    ol=$(round_ratios "$case_dir/other.times" "$case_dir/limit.times")
    o=$(printf '%.3f' "$o")
  fi
  printf '%-34s %9s %9.3f %9.3f %8s %8s %10s %10s\n' "$label" "$o" "$t" "$l" "$ol" "$tl" "$ok" "$tk"
}

bench_case long400 bmp "bmp, 400 bars, 6 tracks"
for piece in demo real-piano real-sonatina real-long; do bench_case "$piece" bmp "bmp, $piece"; done
bench_case long400 bj10v "bj10v, 400 bars, 6 tracks"
bench_case demo bj10v "bj10v, demo"
if [ "$pdf_built" = yes ]; then
  bench_case long400 pdf "pdf, 400 bars, 6 tracks"
  bench_case demo pdf "pdf, demo"
fi

# PDF and PNG pages and the MusicXML file against the BMP files of the same
# piece: the ratios PDF:BMP (target at most 2), PNG:BMP and MusicXML:BMP
# (target at most 1) round by round, each run in a fresh directory, and the
# PDF run's peak memory at 3,200 bars against 100 bars (target within 1.5
# times, and below 64 MB).
if [ "$pdf_built" = yes ]; then
  for bars in 100 400 3200; do python3 tools/make_bench_piece.py eighths $bars "$pieces/eighths$bars.mid"; done
  echo
  printf '%-26s %9s %9s %9s %9s %8s %8s %8s %9s %9s\n' piece 'bmp s' 'pdf s' 'png s' 'xml s' pdf:bmp png:bmp \
    xml:bmp 'pdf KB' 'bmp KB'
  pages_dir=$work/pages
  for piece in demo real-piano real-sonatina real-long eighths100 eighths400 eighths3200; do
    for output in bmp pdf png musicxml; do : >"$pages_dir.$output"; done
    for ((r = 0; r < runs; ++r)); do
      for output in bmp pdf png musicxml; do
        prepare "$pages_dir" "$piece"
        run_program "$this" "$piece" "$output" "$pages_dir" "$pages_dir.$output"
      done
    done
    printf '%-26s %9.3f %9.3f %9.3f %9.3f %8s %8s %8s %9s %9s\n' "$piece" \
      "$(cut -d' ' -f1 "$pages_dir.bmp" | median)" "$(cut -d' ' -f1 "$pages_dir.pdf" | median)" \
      "$(cut -d' ' -f1 "$pages_dir.png" | median)" "$(cut -d' ' -f1 "$pages_dir.musicxml" | median)" \
      "$(round_ratios "$pages_dir.pdf" "$pages_dir.bmp")" "$(round_ratios "$pages_dir.png" "$pages_dir.bmp")" \
      "$(round_ratios "$pages_dir.musicxml" "$pages_dir.bmp")" "$(cut -d' ' -f2 "$pages_dir.pdf" | sort -n | tail -1)" \
      "$(cut -d' ' -f2 "$pages_dir.bmp" | sort -n | tail -1)"
  done
  for bars in 100 3200; do
    prepare "$pages_dir" "eighths$bars"
    : >"$pages_dir.memory$bars"
    run_program "$this" "eighths$bars" pdf "$pages_dir" "$pages_dir.memory$bars"
  done
  small=$(cut -d' ' -f2 "$pages_dir.memory100")
  large=$(cut -d' ' -f2 "$pages_dir.memory3200")
  printf 'pdf peak KB: 100 bars %d, 3200 bars %d, ratio %.2f (target <= 1.5, and < 65536 KB)\n' \
    "$small" "$large" "$(awk -v a="$large" -v b="$small" 'BEGIN { print a / b }')"
fi

# The sawtooth, BMP output: seconds per MB of MIDI, and against its output.
bench_case sawtooth bmp "bmp, bend sawtooth"
echo
printf '%-34s %9s %9s\n' 'bend sawtooth, s per MB of MIDI' other this
megabytes=$(awk -v b="$(stat -c %s "$pieces/sawtooth.mid")" 'BEGIN { print b / 1048576 }')
per_mb() { awk -v s="$(cut -d' ' -f1 "$1" | median)" -v m="$megabytes" 'BEGIN { printf "%.2f", s / m }'; }
printf '%-34s %9s %9s\n' "($(stat -c %s "$pieces/sawtooth.mid") bytes)" \
  "$([ -n "$other" ] && per_mb "$work/case/other.times" || echo -)" "$(per_mb "$work/case/this.times")"

# Peak memory, 3,200 bars against 100 bars, BMP output, one run each: the
# six-track piece (a track of sixteenths among them) and six tracks of
# quarter notes. A track's notes are in memory while a step works on it, so
# the busiest track's notes grow with the piece.
mem_dir=$work/mem
declare -A peak
# $1 other or this, $2 piece kind, $3 an awk expression of a (3,200 bars) and
# b (100 bars).
peaks() {
  if [ -z "${peak[$1${2}100]:-}" ]; then
    echo -
    return
  fi
  awk -v a="${peak[$1${2}3200]}" -v b="${peak[$1${2}100]}" "BEGIN { $3 }"
}
for kind in long quarters; do
  echo
  printf '%-34s %9s %9s\n' "peak KB, $kind, bmp" other this
  for bars in 100 3200; do
    for who in other this; do
      [ "$who" = other ] && [ -z "$other" ] && continue
      program=$this
      [ "$who" = other ] && program=$other
      prepare "$mem_dir" "$kind$bars"
      : >"$mem_dir.times"
      run_program "$program" "$kind$bars" bmp "$mem_dir" "$mem_dir.times"
      peak[$who$kind$bars]=$(cut -d' ' -f2 "$mem_dir.times")
    done
    printf '%-34s %9s %9s\n' "$bars bars" "${peak[other$kind$bars]:--}" "${peak[this$kind$bars]}"
  done
  printf '%-34s %9s %9s\n' "3200 bars : 100 bars" "$(peaks other $kind 'printf "%.2f", a / b')" \
    "$(peaks this $kind 'printf "%.2f", a / b')"
  printf '%-34s %9s %9s\n' "bytes more per bar" "$(peaks other $kind 'printf "%.0f", (a - b) * 1024 / 3100')" \
    "$(peaks this $kind 'printf "%.0f", (a - b) * 1024 / 3100')"
done

# The large inputs whose fast paths the tests hold to counts of the work done.
echo
tools/bench-large-inputs.sh -n "$runs" "$this"
