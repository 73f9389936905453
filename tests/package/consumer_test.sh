#!/usr/bin/env bash
# A project that uses find_package(vazedada CONFIG) builds and runs against
# an installed tree, after the tree has been moved (installed trees get
# staged into other root file systems), and a build for the other word size
# or, for an ARM tree, the other float ABI refuses the tree rather than
# linking against it.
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
# An armhf tree seen by an armel build, or the other way round: it would
# link, and the program's loader would then refuse the module.
case $(basename "$toolchain") in
  toolchain-armhf.cmake) other=armel tree_abi="hard-float ARM, armhf" build_abi="soft-float ARM, armel" ;;
  toolchain-armel.cmake) other=armhf tree_abi="soft-float ARM, armel" build_abi="hard-float ARM, armhf" ;;
  *) other= ;;
esac
if [[ -n $other ]]; then
  other_toolchain=$(dirname "$toolchain")/toolchain-$other.cmake
  if cmake -S "$here/consumer" -B "$scratch/other-abi" -G Ninja --toolchain "$other_toolchain" \
    -DHOST_SOURCE="$host_source" -DEXPECTED_PREFIX="$scratch/moved" \
    -Dvazedada_DIR="$scratch/moved/lib/cmake/vazedada" >"$scratch/other-abi.log" 2>&1; then
    echo "FAIL: an $other build accepted the tree" >&2
    exit 1
  fi
  if ! grep -qF "version: 1.0.0 ($tree_abi; this build is $build_abi)" "$scratch/other-abi.log"; then
    cat "$scratch/other-abi.log" >&2
    echo "FAIL: the $other build refused the tree without naming both float ABIs" >&2
    exit 1
  fi
fi
echo "ok: consumer project built and ran against the installed tree"
