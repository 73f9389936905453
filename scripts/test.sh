#!/usr/bin/env bash
# Every test: installs what is missing (the ARM cross compilers and qemu-arm
# among it), then builds and runs the suite as-is, under AddressSanitizer
# with UndefinedBehaviorSanitizer, and cross-built for 32-bit ARM Linux, hard
# and soft float, under qemu-arm, and then on a booted ARM Linux board
# (scripts/board.sh); the threaded tests under ThreadSanitizer,
# the plain suite under valgrind, and the call-sequence fuzzer for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
for preset in native sanitize armhf armel; do
  echo "=== $preset ==="
  if [[ $preset == arm* ]]; then
    # ptzctl's ncurses and libedit for the target: Debian's ARM packages,
    # unpacked under build/ (not installed).
    scripts/arm-sysroot.sh "$preset"
  fi
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [[ $preset == native ]]; then
    scripts/lint.sh
  fi
done

echo "=== board ==="
# Both ARM builds again, natively on a booted ARM kernel, from their packages.
scripts/board.sh

echo "=== tsan ==="
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

echo "=== valgrind ==="
# The whole plain suite in one process: every test loads and unloads the
# module, so valgrind sees each load's life from start to end.
valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --quiet \
  build/native/tests/vazedada_tests --gtest_brief=1

echo "=== fuzz ==="
scripts/fuzz.sh
