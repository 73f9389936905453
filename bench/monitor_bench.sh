#!/usr/bin/env bash
# The bus monitor against xxd on the same capture: a 50 MB stream of
# keyboard traffic to four cameras with 10% noise between the frames, made
# by bench/make_capture. Times `xxd`, `ptzcam --input` (text) and
# `ptzcam --input --json`, all writing to /dev/null, with hyperfine when it
# is installed and /usr/bin/time (best of five) when not, and prints the
# table with each time as a multiple of xxd's and the peak memory.
# Usage: monitor_bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/native}
megabytes=${2:-50}
if [[ ! -x $build/ptzcam || ! -x $build/bench/make_capture ]]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$(nproc)" --target ptzcam make_capture
  build=build/native
fi
capture=$(mktemp --suffix=.ptz)
timing=$(mktemp)
trap 'rm -f "$capture" "$timing"' EXIT
"$build/bench/make_capture" $((megabytes * 1000000)) 10 >"$capture"

# Seconds (best of five) and peak resident kilobytes of a command writing
# to /dev/null.
measure() {
  local best="" memory=0 seconds kilobytes
  for _ in 1 2 3 4 5; do
    /usr/bin/time -o "$timing" -f '%e %M' "$@" >/dev/null 2>&1
    read -r seconds kilobytes <"$timing"
    if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds
    fi
    ((kilobytes > memory)) && memory=$kilobytes
  done
  echo "$best $memory"
}

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 5 --style basic \
    --command-name xxd "xxd '$capture'" \
    --command-name "ptzcam text" "'$build/ptzcam' --input '$capture'" \
    --command-name "ptzcam json" "'$build/ptzcam' --input '$capture' --json" \
    --output null
fi

read -r xxd_s xxd_kb < <(measure xxd "$capture")
read -r text_s text_kb < <(measure "$build/ptzcam" --input "$capture")
read -r json_s json_kb < <(measure "$build/ptzcam" --input "$capture" --json)

echo
echo "capture: $megabytes MB, 10% noise ($(stat -c %s "$capture") bytes)"
printf '%-14s %9s %9s %11s\n' "" seconds "x xxd" "peak KB"
for row in "xxd $xxd_s $xxd_kb" "ptzcam-text $text_s $text_kb" "ptzcam-json $json_s $json_kb"; do
  read -r name seconds kilobytes <<<"$row"
  printf '%-14s %9.2f %9.2f %11d\n' "$name" "$seconds" \
    "$(awk -v a="$seconds" -v b="$xxd_s" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$kilobytes"
done
