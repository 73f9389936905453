#!/usr/bin/env bash
# Every test: installs what is missing (the ARM cross compilers and qemu-arm
# among it), then builds and runs the suite as-is, under AddressSanitizer
# with UndefinedBehaviorSanitizer, and cross-built for 32-bit ARM Linux, hard
# and soft float, under qemu-arm.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
for preset in native sanitize armhf armel; do
  echo "=== $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [[ $preset == native ]]; then
    scripts/lint.sh
  fi
done
