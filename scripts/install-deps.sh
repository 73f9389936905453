#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is
# missing. Runs apt-get only then, so a machine that has them all is left
# alone (and no root is needed).
# Usage: install-deps.sh [--build | --board]
#   --build: only what the native build needs
#   --board: what scripts/board.sh needs (the builds, the ARM cross compilers,
#            qemu-user and qemu-system-arm, cpio); the board's kernel and
#            busybox are ARM packages that board.sh downloads and unpacks
#            itself, never installed here
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc make binutils file pkg-config lintian
  googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev
  libncurses-dev libedit-dev help2man
  libmicrohttpd-dev libcpp-httplib-dev libpugixml-dev libssl-dev
)
board=(g++-arm-linux-gnueabihf g++-arm-linux-gnueabi qemu-user qemu-system-arm cpio python3)
case ${1:-} in
  --build) ;;
  --board) packages+=("${board[@]}") ;;
  *)
    packages+=(
      clang clang-tidy clang-tidy-22 clang-format libclang-rt-14-dev
      valgrind tmux bash-completion xxd time strace
      curl chromium onvif-tools iproute2 util-linux libxml2-utils systemd
      "${board[@]}"
    )
    ;;
esac

# ptzd's tests drive it with Node clients from npm. A machine may have Node
# from elsewhere (its own npm with it); Debian's npm would fight it.
if [[ ${1:-} != --build && ${1:-} != --board ]] && ! command -v npm > /dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
