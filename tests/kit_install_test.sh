#!/usr/bin/env bash
# The installed kit is usable by a C host: install the build tree into a
# scratch prefix, move it, build the host with pkg-config and with
# find_package(vazedada CONFIG COMPONENTS kit), and run both (under
# EMULATOR..., when given, for a cross build) against the installed
# module. Then stage the components for a target's /usr:
# "libvazedada-kit1" holds the kit's runtime library (with its package's
# licence, changelog and lintian overrides) and nothing else, "vazedada"
# (the module's, C library only) none of the kit, "vazedada-dev" what a
# host builds with.
# Usage: kit_install_test.sh BUILD_DIR C_COMPILER HOST_SOURCE TOOLCHAIN_FILE|- [EMULATOR...]
set -euo pipefail

build_dir=$1
compiler=$2
host_source=$3
toolchain=$4
shift 4
emulator=("$@")

here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
prefix=$scratch/moved
module=$(find "$prefix/lib" -name vazedada.so | head -n 1)
[[ -n $module ]] || fail "no vazedada.so under $prefix/lib"
unset LD_LIBRARY_PATH

# pkg-config alone: the run path it gives finds the kit in the moved tree.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix/lib" -name vazedada-kit.pc | head -n 1)")
# shellcheck disable=SC2046
"$compiler" -std=c99 -o "$scratch/host" "$host_source" $(pkg-config --cflags --libs vazedada-kit)
needed=$(readelf -d "$scratch/host" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -qx libvazedada-kit.so.1 <<<"$needed" || fail "the host does not need libvazedada-kit.so.1"
! grep -qx vazedada.so <<<"$needed" || fail "the host links the module; the kit loads it"
"${emulator[@]}" "$scratch/host" "$module"

# The CMake package.
configure=(-S "$here/package/kit_consumer" -B "$scratch/consumer" -G Ninja
  -DCMAKE_BUILD_TYPE=Release -DHOST_SOURCE="$host_source" -DEXPECTED_PREFIX="$prefix")
if [[ $toolchain == - ]]; then
  configure+=(-DCMAKE_PREFIX_PATH="$prefix")
else
  configure+=(--toolchain "$toolchain" -Dvazedada_DIR="$(dirname "$(find "$prefix/lib" -name vazedadaConfig.cmake)")")
fi
if ! log=$(cmake "${configure[@]}" 2>&1); then
  echo "$log" >&2
  fail "the kit consumer does not configure against $prefix"
fi
cmake --build "$scratch/consumer" >/dev/null
"${emulator[@]}" "$scratch/consumer/kit_consumer" "$module"

# Staged for a target's /usr, component by component.
staged() {
  rm -rf "$scratch/root"
  DESTDIR="$scratch/root" cmake --install "$build_dir" --prefix /usr --component "$1" >/dev/null
  (cd "$scratch/root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort | tr '\n' ' ')
}
runtime=$(staged libvazedada-kit1)
doc=usr/share/doc/libvazedada-kit1
[[ $runtime =~ ^usr/lib/([^/]+/)?libvazedada-kit\.so\.1\ usr/lib/([^/]+/)?libvazedada-kit\.so\.1\.[0-9.]+\ $doc/changelog\.Debian\.gz\ $doc/copyright\ usr/share/lintian/overrides/libvazedada-kit1\ $ ]] ||
  fail "the component libvazedada-kit1 installs: $runtime"
module_files=$(staged vazedada)
[[ $module_files == *vazedada.so\ * && $module_files != *libvazedada-kit* ]] ||
  fail "the component vazedada installs: $module_files"
dev=$(staged vazedada-dev)
for wanted in include/vazedada_kit.h libvazedada-kit.so pkgconfig/vazedada-kit.pc \
  cmake/vazedada/vazedadaKitTargets.cmake; do
  [[ $dev == *"$wanted "* ]] || fail "the component vazedada-dev lacks $wanted: $dev"
done
[[ $dev != *libvazedada-kit.so.1* ]] || fail "the component vazedada-dev holds the runtime: $dev"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$scratch/root" -name vazedada-kit.pc)")
libs=$(pkg-config --libs vazedada-kit)
[[ $libs != *rpath* && $libs == *-lvazedada-kit* ]] || fail "for /usr pkg-config --libs gives '$libs'"
echo "ok: a C host on the kit built with pkg-config and find_package ran from $prefix"
