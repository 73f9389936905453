#!/usr/bin/env bash
# The ARM builds' own libraries for ptzctl's terminal front ends: ncurses
# (the keyboard mode) and libedit (the prompt), and for ptzd: libmicrohttpd
# (with GnuTLS and its libraries, which Debian's build links), pugixml and
# OpenSSL, with what they need at run time, from Debian's armhf and armel
# architectures. The packages are
# downloaded once into build/arm-packages/ and unpacked into
# build/sysroot-ARCH/, never installed on this machine.
#
# The toolchain files (cmake/arm-linux.cmake) build against that directory
# when it is there, and qemu-arm uses it as the target's root: its lib/ also
# links the cross toolchain's C and C++ runtimes (loader, libc, libstdc++),
# so the programs find all their libraries through one -L.
#
# Usage: arm-sysroot.sh ARCH...   (armhf, armel; default both)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arm-packages.sh

packages=(libncurses-dev libncurses6 libncursesw6 libtinfo6 libedit-dev libedit2 libbsd0 libmd0
  libmicrohttpd-dev libmicrohttpd12 libgnutls30 libgmp10 libhogweed6 libnettle8 libidn2-0
  libunistring2 libp11-kit0 libffi8 libtasn1-6 libssl-dev libssl3 libpugixml-dev libpugixml1v5)
declare -A triple=([armhf]=arm-linux-gnueabihf [armel]=arm-linux-gnueabi)
cache=$PWD/build/arm-packages

archs=("$@")
((${#archs[@]})) || archs=(armhf armel)
for arch in "${archs[@]}"; do
  [[ -n ${triple[$arch]:-} ]] || {
    echo "arm-sysroot.sh: unknown architecture $arch (armhf or armel)" >&2
    exit 2
  }
done

for arch in "${archs[@]}"; do
  sysroot=$PWD/build/sysroot-$arch
  runtime=/usr/${triple[$arch]}/lib
  debs=()
  listed=no
  missing=()
  for package in "${packages[@]}"; do
    [[ -n $(arm_cached "$cache" "$arch" "$package") ]] || missing+=("$package")
  done
  if ((${#missing[@]})); then
    arm_package_lists "$arch" "${missing[@]}"
    listed=yes
    arm_prefetch "$cache" "$arch" "${missing[@]}"
  fi
  for package in "${packages[@]}"; do
    deb=$(find "$cache" -maxdepth 1 -name "${package}_*_$arch.deb" 2>/dev/null | head -n 1) || true
    if [[ -z $deb ]]; then
      # Offline with a full cache: no package lists needed.
      if [[ $listed == no ]]; then
        arm_package_lists "$arch" "${packages[@]}"
        listed=yes
      fi
      deb=$(arm_fetch "$cache" "$arch" "$package")
    fi
    debs+=("$(basename "$deb")")
  done
  stamp="${debs[*]} $runtime"
  if [[ -f $sysroot/.from && $(cat "$sysroot/.from") == "$stamp" ]]; then
    continue
  fi
  echo "--- unpack the $arch sysroot into ${sysroot#"$PWD"/}" >&2
  rm -rf "$sysroot.new"
  mkdir -p "$sysroot.new"
  for deb in "${debs[@]}"; do
    dpkg-deb -x "$cache/$deb" "$sysroot.new"
  done
  # Absolute links (libtinfo.so -> /lib/...) point into this tree.
  while IFS= read -r link; do
    target=$sysroot.new$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$target")" "$link"
  done < <(find "$sysroot.new" -type l -lname '/*')
  # The cross toolchain's runtime, for qemu-arm -L and the board.
  mkdir -p "$sysroot.new/lib"
  for file in "$runtime"/ld-* "$runtime"/*.so.*; do
    [[ -e $sysroot.new/lib/${file##*/} ]] || ln -s "$file" "$sysroot.new/lib/${file##*/}"
  done
  echo "$stamp" >"$sysroot.new/.from"
  # The links are relative: they hold after the move.
  rm -rf "$sysroot"
  mv "$sysroot.new" "$sysroot"
done
