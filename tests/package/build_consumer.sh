#!/usr/bin/env bash
# Builds the consumer project against an installed tree with
# find_package(vazedada CONFIG) and runs it (under EMULATOR..., when given).
# Usage: build_consumer.sh PREFIX WORK_DIR HOST_SOURCE TOOLCHAIN_FILE|- [EMULATOR...]
# PREFIX holds lib/cmake/vazedada/ (an install prefix, or usr/ of an
# unpacked package). A cross build keeps its toolchain file's search root,
# so the package directory is named to it as vazedada_DIR, the way an
# integrator points a cross build at a staged root file system.
set -euo pipefail

prefix=$1
work=$2
host_source=$3
toolchain=$4
shift 4
emulator=("$@")

here=$(cd "$(dirname "$0")" && pwd)
configure=(-S "$here/consumer" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release
  -DHOST_SOURCE="$host_source" -DEXPECTED_PREFIX="$prefix")
if [[ $toolchain == - ]]; then
  configure+=(-DCMAKE_PREFIX_PATH="$prefix")
else
  configure+=(--toolchain "$toolchain" -Dvazedada_DIR="$prefix/lib/cmake/vazedada")
fi
if ! log=$(cmake "${configure[@]}" 2>&1); then
  echo "$log" >&2
  echo "FAIL: the consumer project does not configure against $prefix" >&2
  exit 1
fi
cmake --build "$work" >/dev/null
needed=$(readelf -d "$work/consumer" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if ! grep -qx vazedada.so <<<"$needed"; then
  echo "FAIL: the consumer does not need vazedada.so: $needed" >&2
  exit 1
fi
"${emulator[@]}" "$work/consumer"
