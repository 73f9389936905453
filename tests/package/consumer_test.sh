#!/usr/bin/env bash
# A project that uses find_package(vazedada CONFIG) builds and runs against
# an installed tree, after the tree has been moved (installed trees get
# staged into other root file systems), and a build for the other word size
# refuses the tree rather than linking against it.
# Usage: consumer_test.sh BUILD_DIR HOST_SOURCE TOOLCHAIN_FILE|- [EMULATOR...]
set -euo pipefail

build_dir=$1
host_source=$2
toolchain=$3
shift 3

here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
"$here/build_consumer.sh" "$scratch/moved" "$scratch/consumer" "$host_source" "$toolchain" "$@"

# The tree of a 32-bit target seen by this machine's 64-bit compiler, or
# the other way round: the package's version file must turn it down.
if [[ $toolchain != - ]]; then
  if cmake -S "$here/consumer" -B "$scratch/other" -G Ninja -DHOST_SOURCE="$host_source" \
    -DEXPECTED_PREFIX="$scratch/moved" -DCMAKE_PREFIX_PATH="$scratch/moved" >"$scratch/other.log" 2>&1; then
    echo "FAIL: a native build accepted the cross-built tree" >&2
    exit 1
  fi
  if ! grep -q "vazedadaConfig.cmake, version: .* (32bit)" "$scratch/other.log"; then
    cat "$scratch/other.log" >&2
    echo "FAIL: the native build refused the tree for another reason" >&2
    exit 1
  fi
fi
echo "ok: consumer project built and ran against the installed tree"
