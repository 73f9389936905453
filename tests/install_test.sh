#!/usr/bin/env bash
# An installed module is usable by a host build: install the build tree into
# a scratch prefix, build the C host against it with pkg-config alone, and
# run it there.
# Usage: install_test.sh BUILD_DIR C_COMPILER HOST_SOURCE
set -euo pipefail

build_dir=$1
compiler=$2
host_source=$3

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$compiler" -std=c99 -o "$prefix/host" "$host_source" $(pkg-config --cflags --libs vazedada) \
  -Wl,-rpath,"$prefix/lib"
"$prefix/host"
