#!/usr/bin/env bash
# The bus monitor against xxd on the same capture: a 50 MB stream of
# keyboard traffic to four cameras with 10% noise between the frames, made
# by bench/make_capture. Times `xxd`, `ptzcam --input` (text),
# `ptzcam --input --json` and `--json=full`, all writing to /dev/null (with
# hyperfine too when it is installed), best of five with /usr/bin/time, and
# prints the table: each time as a multiple of xxd's, the bytes each writes
# (counted in a run of its own) and per frame, and the peak memory.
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

# The commands side by side: each run in turn, five rounds, so a machine
# busy for a while slows them all alike; the best of each is kept, with its
# peak resident kilobytes.
names=(xxd ptzcam-text ptzcam-json ptzcam-json=full)
command_of() {
  case $1 in
    0) command=(xxd "$capture") ;;
    1) command=("$build/ptzcam" --input "$capture") ;;
    2) command=("$build/ptzcam" --input "$capture" --json) ;;
    3) command=("$build/ptzcam" --input "$capture" --json=full) ;;
  esac
}
best=() memory=()
for _ in 1 2 3 4 5; do
  for i in "${!names[@]}"; do
    command_of "$i"
    /usr/bin/time -o "$timing" -f '%e %M' "${command[@]}" >/dev/null 2>&1
    read -r seconds kilobytes <"$timing"
    if [[ -z ${best[i]-} ]] || awk -v a="$seconds" -v b="${best[i]}" 'BEGIN { exit !(a < b) }'; then
      best[i]=$seconds
    fi
    ((kilobytes > ${memory[i]-0})) && memory[i]=$kilobytes
  done
done

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 5 --style basic \
    --command-name xxd "xxd '$capture'" \
    --command-name "ptzcam text" "'$build/ptzcam' --input '$capture'" \
    --command-name "ptzcam json" "'$build/ptzcam' --input '$capture' --json" \
    --command-name "ptzcam json=full" "'$build/ptzcam' --input '$capture' --json=full" \
    --output null
fi

# The good frames on the line, from the summary.
frames=$("$build/ptzcam" --input "$capture" --quiet | sed -n 's/^summary: \([0-9]*\) frames.*/\1/p')

echo
echo "capture: $megabytes MB, 10% noise ($(stat -c %s "$capture") bytes, $frames frames)"
printf '%-18s %9s %9s %15s %12s %11s\n' "" seconds "x xxd" "bytes out" "bytes/frame" "peak KB"
for i in "${!names[@]}"; do
  command_of "$i"
  bytes=$("${command[@]}" | wc -c)
  printf '%-18s %9.2f %9.2f %15d %12.1f %11d\n' "${names[i]}" "${best[i]}" \
    "$(awk -v a="${best[i]}" -v b="${best[0]}" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$bytes" \
    "$(awk -v a="$bytes" -v b="$frames" 'BEGIN { print (b > 0 ? a / b : 0) }')" "${memory[i]}"
done
