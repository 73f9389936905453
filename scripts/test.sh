#!/usr/bin/env bash
# Every test: installs what is missing (the ARM cross compilers and qemu-arm
# among it), then builds and runs the suite as-is, under AddressSanitizer
# with UndefinedBehaviorSanitizer, cross-built for 32-bit ARM Linux soft
# float under qemu-arm, and hard float on a booted ARM Linux board
# (scripts/board.sh, which also drives a real UART with both ABIs); the
# threaded tests under ThreadSanitizer, the plain suite under valgrind, and
# the call-sequence fuzzer for a minute.
#
# The foreground runs the tests, one stage after the other. The builds they
# need beyond the native one, and the lint, are made in two background
# lanes at low priority (nice 10 and 19): they take what the tests leave
# idle (most tests wait on pseudo-terminals, children and clocks) and give
# way at once when a test wants a core. A foreground stage waits for its
# build only when it gets there. With at least eight cores the board runs
# beside them too, on four cores, from the moment the ARM builds are made,
# and the foreground's tests give way to it (nice 5); on a smaller machine
# it runs last, alone.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's time, as "time: STEP N s" lines when it ends and all of them
# again at the end (also when a step fails), so every log shows where the
# command's time went. The background lane's steps report theirs in
# build/stages/*.time.
stages=build/stages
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
background=()
report_times() {
  local status=$? group
  for group in "${background[@]}"; do
    kill -TERM -- "-$group" 2>/dev/null || true
  done
  step ""
  printf '%s\n' "${timings[@]}"
  cat "$stages"/*.time 2>/dev/null || true
  printf '%s\n' "time: the whole command $SECONDS s on $(nproc) cores" \
    "time: load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
  return "$status"
}
trap report_times EXIT

# Runs "$@" as background stage NAME: its output in $stages/NAME.log, its
# time in $stages/NAME.time, and $stages/NAME.ok or NAME.failed when it ends.
stage() {
  local name=$1 started=$SECONDS status=0
  shift
  "$@" >"$stages/$name.log" 2>&1 || status=$?
  echo "time: $name $((SECONDS - started)) s (background)" >"$stages/$name.time"
  if ((status == 0)); then
    touch "$stages/$name.ok"
  else
    touch "$stages/$name.failed"
  fi
  return "$status"
}
# Whether background stage NAME has ended, passing or failing.
stage_ended() {
  [[ -e $stages/$1.ok || -e $stages/$1.failed ]]
}
background_alive() {
  local pid
  for pid in "${background[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      return 0
    fi
  done
  return 1
}
# Waits for background stage NAME; its log and a failure if it failed, or
# if the background lane ended without it.
await() {
  local name=$1
  step "waiting for $name"
  until stage_ended "$name"; do
    if ! background_alive && ! stage_ended "$name"; then
      echo "test.sh: the background lane ended without $name"
      exit 1
    fi
    sleep 1
  done
  if [[ -e $stages/$name.failed ]]; then
    cat "$stages/$name.log"
    echo "test.sh: $name failed"
    exit 1
  fi
}
# Starts "$@" in the background in a process group of its own (job control
# on for this one job), which the exit trap stops.
spawn() {
  set -m
  "$@" &
  background+=($!)
  set +m
}

step install-deps
scripts/install-deps.sh

jobs=$(nproc)
board_cores=4
board_beside=0
if ((jobs >= 2 * board_cores)); then
  board_beside=1
fi
rm -rf "$stages"
mkdir -p "$stages"

build() {
  local preset=$1
  if [[ $preset == arm* ]]; then
    # ptzctl's ncurses and libedit for the target: Debian's ARM packages,
    # unpacked under build/ (not installed).
    scripts/arm-sysroot.sh "$preset"
  fi
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
}
board() {
  # Both ARM builds natively on a booted ARM kernel, from their packages;
  # the armhf suite runs there (and only there).
  JOBS=$board_cores scripts/board.sh --built
}
fuzz_build() {
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs"
}
# The background builds, in two lanes, each one stage after the other; a
# failed stage fails the test stage that waits for it, the others go on.
# The ARM builds come first (nice 10 against the other lane's 19), since
# the board, the longest stage, waits for both.
arm_lane() {
  stage "armhf build" build armhf || true
  stage "armel build" build armel || true
  # Then down to the other lane's priority: the foreground waits for the
  # sanitizer build before these.
  renice -n 19 -p $$ >/dev/null
  stage "tsan build" build tsan || true
  stage "fuzz build" fuzz_build || true
}
other_lane() {
  stage "sanitize build" build sanitize || true
  LINT_JOBS=$jobs stage lint scripts/lint.sh || true
}
# The board beside, at the tests' priority, once both ARM builds are made.
board_when_built() {
  until stage_ended "armel build"; do
    sleep 1
  done
  if [[ -e "$stages/armhf build.ok" && -e "$stages/armel build.ok" ]]; then
    stage board board
  else
    echo "the ARM builds failed" >"$stages/board.log"
    touch "$stages/board.failed"
  fi
}

echo "=== native ==="
step "native build"
build native
spawn nice -n 10 bash -c "$(declare -f stage build fuzz_build arm_lane)
  stages='$stages' jobs=$jobs; arm_lane"
spawn nice -n 19 bash -c "$(declare -f stage build other_lane)
  stages='$stages' jobs=$jobs; other_lane"
if ((board_beside)); then
  spawn board_when_built
  jobs=$((jobs - board_cores))
  # The board's emulated kernel keeps its clocks only with its cores: the
  # foreground's tests give way to it (nice 5), as the lanes give way to
  # them.
  renice -n 5 -p $$ >/dev/null
fi
step "native ctest"
ctest --preset native -j "$jobs"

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

echo "=== sanitize ==="
await "sanitize build"
step "sanitize ctest"
ctest --preset sanitize -j "$jobs"

echo "=== armel ==="
# armhf's suite runs on the board (below); armel's, which differs from it
# in user space alone, runs here under qemu-arm.
await "armel build"
step "armel ctest"
ctest --preset armel -j "$jobs"

echo "=== tsan ==="
await "tsan build"
step "tsan ctest"
ctest --preset tsan -j "$jobs"

echo "=== fuzz ==="
await "fuzz build"
step fuzz
scripts/fuzz.sh

echo "=== lint ==="
await lint
tail -n 1 "$stages/lint.log"

echo "=== board ==="
if ((board_beside)); then
  await board
  cat "$stages/board.log"
else
  await "armhf build"
  step board
  board
fi
