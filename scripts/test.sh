#!/usr/bin/env bash
# Every test: installs what is missing (the ARM cross compilers and qemu-arm
# among it), then builds and runs the suite as-is, under AddressSanitizer
# with UndefinedBehaviorSanitizer, and cross-built for 32-bit ARM Linux, hard
# and soft float, under qemu-arm, and then on a booted ARM Linux board
# (scripts/board.sh); the threaded tests under ThreadSanitizer,
# the plain suite under valgrind, and the call-sequence fuzzer for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's time, as "time: STEP N s" lines when it ends and all of them
# again at the end (also when a step fails), so every log shows where the
# command's time went.
timings=()
step_name=""
step_started=$SECONDS
step() {
  if [[ -n $step_name ]]; then
    timings+=("time: $step_name $((SECONDS - step_started)) s")
    echo "${timings[-1]}"
  fi
  step_name=$1
  step_started=$SECONDS
}
report_times() {
  local status=$?
  step ""
  printf '%s\n' "${timings[@]}" "time: the whole command $SECONDS s on $(nproc) cores" \
    "time: load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
  return "$status"
}
trap report_times EXIT

step install-deps
scripts/install-deps.sh

jobs=$(nproc)
for preset in native sanitize armhf armel; do
  echo "=== $preset ==="
  if [[ $preset == arm* ]]; then
    # ptzctl's ncurses and libedit for the target: Debian's ARM packages,
    # unpacked under build/ (not installed).
    step "$preset sysroot"
    scripts/arm-sysroot.sh "$preset"
  fi
  step "$preset build"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  step "$preset ctest"
  ctest --preset "$preset" -j "$jobs"
  if [[ $preset == native ]]; then
    step lint
    scripts/lint.sh
  fi
done

echo "=== board ==="
step board
# Both ARM builds again, natively on a booted ARM kernel, from their packages.
scripts/board.sh

echo "=== tsan ==="
step "tsan build"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
step "tsan ctest"
ctest --preset tsan -j "$jobs"

echo "=== valgrind ==="
step valgrind
# The whole plain suite, as GoogleTest shards side by side (one a core, at
# most 8): every test loads and unloads the module, so valgrind sees each
# load's life from start to end in whichever shard runs it.
shards=$((jobs < 8 ? jobs : 8))
shard_pids=()
for ((shard = 0; shard < shards; shard++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
    valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --quiet \
    build/native/tests/vazedada_tests --gtest_brief=1 >"build/native/valgrind-$shard.log" 2>&1 &
  shard_pids+=($!)
done
valgrind_failed=0
for ((shard = 0; shard < shards; shard++)); do
  if ! wait "${shard_pids[shard]}"; then
    cat "build/native/valgrind-$shard.log"
    valgrind_failed=1
  fi
done
((valgrind_failed == 0)) || exit 1
echo "valgrind: the suite in $shards shards, nothing found"

echo "=== fuzz ==="
step fuzz
scripts/fuzz.sh
