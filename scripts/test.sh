#!/usr/bin/env bash
# Every test: installs what is missing (the ARM cross compilers and qemu-arm
# among it), then builds and runs the suite as-is, under AddressSanitizer
# with UndefinedBehaviorSanitizer, cross-built for 32-bit ARM Linux soft
# float under qemu-arm, and hard float on a booted ARM Linux board
# (scripts/board.sh, which also drives a real UART with both ABIs); the
# threaded tests under ThreadSanitizer, the plain suite under valgrind, and
# the call-sequence fuzzer for a minute.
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
  if [[ -n ${board_pid:-} ]] && kill -0 "$board_pid" 2>/dev/null; then
    kill -TERM -- "-$board_pid" 2>/dev/null || true
  fi
  step ""
  printf '%s\n' "${timings[@]}" "time: the whole command $SECONDS s on $(nproc) cores" \
    "time: load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
  return "$status"
}
trap report_times EXIT

step install-deps
scripts/install-deps.sh

jobs=$(nproc)
# The board is an emulated four-core machine that mostly waits on its own
# clock. With cores to spare it runs in the background from the moment the
# ARM builds are made, on four of them, while the other stages go on with
# the rest; on a small machine it runs alone, after them.
board_cores=4
board_beside=0
if ((jobs >= 2 * board_cores)); then
  board_beside=1
fi

build() {
  local preset=$1
  if [[ $preset == arm* ]]; then
    # ptzctl's ncurses and libedit for the target: Debian's ARM packages,
    # unpacked under build/ (not installed).
    step "$preset sysroot"
    scripts/arm-sysroot.sh "$preset"
  fi
  step "$preset build"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
}

board_log=build/board-stage.log
board_pid=""
run_board() {
  # Both ARM builds natively on a booted ARM kernel, from their packages;
  # the armhf suites run there (and only there).
  local started=$SECONDS status=0
  JOBS=$board_cores scripts/board.sh || status=$?
  echo "time: board $((SECONDS - started)) s"
  return "$status"
}

echo "=== builds ==="
for preset in native armhf armel; do
  build "$preset"
done
if ((board_beside)); then
  echo "=== board (in the background: $board_log) ==="
  mkdir -p build
  # Its own process group (job control on for this one job), so that a
  # stage failing here stops the board too.
  set -m
  run_board >"$board_log" 2>&1 &
  board_pid=$!
  set +m
  jobs=$((jobs - board_cores))
fi

echo "=== native ==="
step "native ctest"
ctest --preset native -j "$jobs"
step lint
LINT_JOBS=$jobs scripts/lint.sh

echo "=== sanitize ==="
build sanitize
step "sanitize ctest"
ctest --preset sanitize -j "$jobs"

echo "=== armel ==="
# armhf's suites run on the board (below); armel's, which differ from them
# in user space alone, run here under qemu-arm.
step "armel ctest"
ctest --preset armel -j "$jobs"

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

echo "=== board ==="
if ((board_beside)); then
  step "waiting for the board"
  board_status=0
  wait "$board_pid" || board_status=$?
  board_pid=""
  cat "$board_log"
  timings+=("$(grep '^time: board ' "$board_log" | tail -n 1) (beside the stages above)")
  ((board_status == 0)) || exit "$board_status"
else
  step board
  run_board
fi
