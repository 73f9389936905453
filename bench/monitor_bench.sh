#!/usr/bin/env bash
# The bus monitor against xxd and against the least a decoder can do, on
# the same capture: a 50 MB stream of keyboard traffic to four cameras with
# 10% noise between the frames, made by bench/make_capture.
#
# Each comparison is a pair run back to back, in turn, for PAIRS rounds (the
# order swapped every round), all into /dev/null: xxd then `ptzcam --input`
# (text), xxd then `--json`, xxd then `--json=full`, and bench/decoder_floor
# (plain C that frames the capture and checks every frame's sum) then
# `ptzcam --quiet`. A machine busy for a moment slows both of a pair alike,
# so each round gives a ratio, and the table shows the median of the ratios
# and of the times, never the best of each apart. The bytes each writes and
# its peak memory come from a run of its own.
#
# The goals, checked at the end: text within 1.0 x xxd, JSON within 1.4 x
# xxd, --quiet within 8 x the floor, at most 200 bytes of JSON a frame.
# With MONITOR_BENCH_STRICT=1 a missed goal makes the exit status 1.
# Usage: monitor_bench.sh [BUILD_DIR] [MEGABYTES] [PAIRS]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/native}
megabytes=${2:-50}
pairs=${3:-7}
((pairs >= 5)) || {
  echo "monitor_bench: at least 5 pairs, for a median" >&2
  exit 2
}
targets=(ptzcam make_capture decoder_floor)
if [[ ! -x $build/ptzcam || ! -x $build/bench/make_capture || ! -x $build/bench/decoder_floor ]]; then
  if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake --preset native >/dev/null
    build=build/native
  fi
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fi
capture=$(mktemp --suffix=.ptz)
timing=$(mktemp)
trap 'rm -f "$capture" "$timing"' EXIT
"$build/bench/make_capture" $((megabytes * 1000000)) 10 >"$capture"

names=(xxd floor text json json=full quiet)
command_of() {
  case $1 in
    xxd) command=(xxd "$capture") ;;
    floor) command=("$build/bench/decoder_floor" "$capture") ;;
    text) command=("$build/ptzcam" --input "$capture") ;;
    json) command=("$build/ptzcam" --input "$capture" --json) ;;
    json=full) command=("$build/ptzcam" --input "$capture" --json=full) ;;
    quiet) command=("$build/ptzcam" --input "$capture" --quiet) ;;
  esac
}
# Wall seconds of one run into /dev/null, to the microsecond.
seconds_of() {
  command_of "$1"
  local start=$EPOCHREALTIME
  "${command[@]}" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Each pair: the reference, then the monitor in the form measured.
comparisons=("xxd text" "xxd json" "xxd json=full" "floor quiet")
declare -A times ratios
for ((round = 0; round < pairs; round++)); do
  for comparison in "${comparisons[@]}"; do
    read -r reference measured <<<"$comparison"
    if ((round % 2 == 0)); then
      a=$(seconds_of "$reference")
      b=$(seconds_of "$measured")
    else
      b=$(seconds_of "$measured")
      a=$(seconds_of "$reference")
    fi
    times[$reference]+="$a "
    times[$measured]+="$b "
    ratios[$measured]+="$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }') "
  done
done

# The good frames on the line, from the summary.
frames=$("$build/ptzcam" --input "$capture" --quiet | sed -n 's/^summary: \([0-9]*\) frames.*/\1/p')

echo
echo "capture: $megabytes MB, 10% noise ($(stat -c %s "$capture") bytes, $frames frames)," \
  "medians of $pairs interleaved pairs"
printf '%-11s %9s %12s %15s %12s %9s\n' "" seconds "x reference" "bytes out" "bytes/frame" "peak KB"
declare -A ratio_of per_frame
for name in "${names[@]}"; do
  command_of "$name"
  /usr/bin/time -o "$timing" -f '%M' "${command[@]}" >/dev/null 2>&1
  kilobytes=$(<"$timing")
  bytes=$("${command[@]}" | wc -c)
  seconds=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)
  ratio=-
  case $name in
    xxd | floor) ratio=1.00 ;;
    *) ratio=$(tr ' ' '\n' <<<"${ratios[$name]}" | grep . | median) ;;
  esac
  ratio_of[$name]=$ratio
  per_frame[$name]=$(awk -v a="$bytes" -v b="$frames" 'BEGIN { print (b > 0 ? a / b : 0) }')
  reference=xxd
  [[ $name == quiet || $name == floor ]] && reference=floor
  printf '%-11s %9.3f %7.2f %-4s %15d %12.1f %9d\n' "$name" "$seconds" "$ratio" "$reference" \
    "$bytes" "${per_frame[$name]}" "$kilobytes"
done

echo
missed=0
goal() { # what, value, bound
  if awk -v v="$2" -v b="$3" 'BEGIN { exit !(v <= b) }'; then
    printf 'goal met:    %-30s %8.2f <= %s\n' "$1" "$2" "$3"
  else
    printf 'goal MISSED: %-30s %8.2f >  %s\n' "$1" "$2" "$3"
    missed=1
  fi
}
goal "text, x xxd" "${ratio_of[text]}" 1.0
goal "JSON, x xxd" "${ratio_of[json]}" 1.4
goal "--quiet, x the C floor" "${ratio_of[quiet]}" 8
goal "JSON bytes a frame" "${per_frame[json]}" 200
if ((missed)) && [[ ${MONITOR_BENCH_STRICT:-0} == 1 ]]; then
  exit 1
fi
