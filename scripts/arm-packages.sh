# shellcheck shell=bash
# Debian packages of the ARM architectures (armhf, armel), downloaded with
# apt-get download into a cache and never installed on this machine.
# Sourced by scripts/arm-sysroot.sh and scripts/board.sh.
#
#   arm_package_lists ARCH PACKAGE...  makes dpkg and apt know ARCH, with its
#                                      package lists when PACKAGE... lack them
#   arm_prefetch CACHE ARCH PACKAGE... downloads those the cache lacks, in
#                                      one apt-get call (one connection)
#   arm_fetch CACHE ARCH PACKAGE       prints the cached .deb, downloading it
#                                      first when the cache has none

arm_as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  else
    sudo "$@"
  fi
}

arm_package_lists() {
  local arch=$1 package names=()
  shift
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "--- adding the $arch architecture to dpkg (its package lists only)" >&2
    arm_as_root dpkg --add-architecture "$arch"
  fi
  for package in "$@"; do
    names+=("$package:$arch")
  done
  if ! apt-cache show "${names[@]}" >/dev/null 2>&1; then
    echo "--- apt-get update ($arch package lists)" >&2
    arm_as_root apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  fi
}

arm_cached() {
  local cache=$1 arch=$2 package=$3
  # Architecture-independent packages are named _all.
  find "$cache" -maxdepth 1 \( -name "${package}_*_$arch.deb" -o -name "${package}_*_all.deb" \) 2>/dev/null |
    head -n 1
}

arm_prefetch() {
  local cache=$1 arch=$2 package missing=()
  shift 2
  mkdir -p "$cache"
  for package in "$@"; do
    [[ -n $(arm_cached "$cache" "$arch" "$package") ]] || missing+=("$package:$arch")
  done
  ((${#missing[@]})) || return 0
  echo "--- download ${#missing[@]} $arch packages" >&2
  # A failure here is not the end: arm_fetch tries each one again, after
  # an update, and says which one is missing.
  (cd "$cache" && apt-get download -q "${missing[@]}") 2>&1 |
    { grep -v '^W: Download is performed unsandboxed' || true; } >&2 || true
}

arm_fetch() {
  local cache=$1 arch=$2 package=$3 found attempt
  mkdir -p "$cache"
  # Architecture-independent packages are named _all.
  found=$(find "$cache" -maxdepth 1 \( -name "${package}_*_$arch.deb" -o -name "${package}_*_all.deb" \) |
    head -n 1)
  if [[ -z $found ]]; then
    echo "--- download $package:$arch" >&2
    # Package lists older than the mirror name files it no longer has: one
    # more try after an update.
    for attempt in first again; do
      if [[ $attempt == again ]]; then
        arm_as_root apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
      fi
      (cd "$cache" && apt-get download -q "$package:$arch") 2>&1 |
        { grep -v '^W: Download is performed unsandboxed' || true; } >&2
      found=$(find "$cache" -maxdepth 1 \( -name "${package}_*_$arch.deb" -o -name "${package}_*_all.deb" \) |
        head -n 1)
      [[ -z $found ]] || break
    done
    if [[ -z $found ]]; then
      echo "apt-get download $package:$arch failed" >&2
      return 1
    fi
  fi
  echo "$found"
}
