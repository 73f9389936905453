#!/usr/bin/env bash
# An installed module is usable by a host build: install the build tree into
# a scratch prefix, build the C host against it with pkg-config alone, and
# run it as it is (under EMULATOR..., when given, for a cross build): the
# loader does not search the scratch prefix, so the run path pkg-config
# gives is what finds the module.
# Usage: install_test.sh BUILD_DIR C_COMPILER HOST_SOURCE [EMULATOR...]
set -euo pipefail

build_dir=$1
compiler=$2
host_source=$3
shift 3
emulator=("$@")

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
unset LD_LIBRARY_PATH
# shellcheck disable=SC2046
"$compiler" -std=c99 -o "$prefix/host" "$host_source" $(pkg-config --cflags --libs vazedada)
"${emulator[@]}" "$prefix/host"

# Staged for a target's /usr (DESTDIR), the components "vazedada" and
# "vazedada-dev" are the module alone, and in a directory the loader
# searches Libs gives no run path into the staging tree.
for component in vazedada vazedada-dev; do
  DESTDIR="$prefix/root" cmake --install "$build_dir" --prefix /usr --component "$component" >/dev/null
done
export PKG_CONFIG_PATH="$prefix/root/usr/lib/pkgconfig"
libs=$(pkg-config --libs vazedada)
if [[ $libs == *rpath* || $libs != *"-l:vazedada.so"* ]]; then
  echo "FAIL: for /usr/lib pkg-config --libs gives '$libs'" >&2
  exit 1
fi
installed=$(cd "$prefix/root" && find . -type f | sort | tr '\n' ' ')
if [[ $installed == *bin/* || $installed != *usr/lib/vazedada.so* || $installed != *usr/share/doc/vazedada/copyright* ]]; then
  echo "FAIL: the module's components install: $installed" >&2
  exit 1
fi
echo "ok: a host built with pkg-config runs from $prefix; the module's components stage alone"
