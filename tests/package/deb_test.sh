#!/usr/bin/env bash
# The Debian package an integrator installs, as dpkg sees it: built with
# CPack from BUILD_DIR, then checked for its name, architecture and
# dependencies (the C library, at the newest version its library's symbols
# name), its exact file list with the licence and changelog, the ldconfig
# trigger, no error from lintian, a stripped library that still meets the
# module's contract (soname, exports, the C library alone, its oldest
# symbol versions) for the right machine and float ABI, and a pkg-config
# file and CMake package that work from the unpacked tree.
# Usage: deb_test.sh BUILD_DIR VERSION ARCH HOST_SOURCE TOOLCHAIN_FILE|- [EMULATOR...]
set -euo pipefail

build_dir=$1
version=$2
arch=$3
host_source=$4
toolchain=$5
shift 5

here=$(cd "$(dirname "$0")" && pwd)
checks=$(cd "$here/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

"${CPACK:-cpack}" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  {
    cat "$scratch/cpack.log" >&2
    exit 1
  }
deb=$scratch/out/vazedada_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
  ls "$scratch/out" >&2
  echo "FAIL: no package named $(basename "$deb")" >&2
  exit 1
fi

dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
for field in Package=vazedada Version="$version" Architecture="$arch" Section=libs; do
  got=$(dpkg-deb --field "$deb" "${field%%=*}")
  [[ $got == "${field#*=}" ]] || fail "${field%%=*} is '$got', not '${field#*=}'"
done
[[ -n $(dpkg-deb --field "$deb" Maintainer) ]] || fail "no Maintainer"
# dpkg runs ldconfig after installing or removing a library in /usr/lib.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers >"$scratch/triggers" 2>/dev/null || true
grep -qx 'activate-noawait ldconfig' "$scratch/triggers" || fail "no ldconfig trigger"

# The per-configuration targets file is named after the build type.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
expected_files="./usr/include/vazedada.h
./usr/lib/cmake/vazedada/vazedadaConfig.cmake
./usr/lib/cmake/vazedada/vazedadaConfigVersion.cmake
./usr/lib/cmake/vazedada/vazedadaTargets-${build_type:-noconfig}.cmake
./usr/lib/cmake/vazedada/vazedadaTargets.cmake
./usr/lib/pkgconfig/vazedada.pc
./usr/lib/vazedada.so
./usr/share/doc/vazedada/changelog.Debian.gz
./usr/share/doc/vazedada/copyright"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
if [[ $files != "$expected_files" ]]; then
  fail "file list differs:"
  diff <(echo "$expected_files") <(echo "$files") >&2 || true
fi
# Everything lands under /usr, owned by root.
if dpkg-deb --contents "$deb" | awk '{print $2, $6}' | grep -v '^root/root \./usr/\|^root/root \./$'; then
  fail "entries outside ./usr/ or not owned by root"
fi

# lintian: no error; warnings are shown. (It refuses to read a package
# by a path with a colon or the like in it, so it gets a plain copy.)
if command -v lintian >/dev/null; then
  cp "$deb" "$scratch/checked.deb"
  lintian --no-cfg --fail-on error "$scratch/checked.deb" >"$scratch/lintian.log" 2>&1 ||
    fail "lintian finds errors: $(grep '^E:' "$scratch/lintian.log" | tr '\n' ' ')"
  grep '^[EW]:' "$scratch/lintian.log" >&2 || true
else
  fail "lintian is not installed (scripts/install-deps.sh)"
fi

dpkg-deb -x "$deb" "$scratch/root"
doc=$scratch/root/usr/share/doc/vazedada
grep -q '^License: Expat' "$doc/copyright" 2>/dev/null || fail "copyright names no MIT (Expat) licence"
first_entry=$(gzip -dc "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1 || true)
[[ $first_entry == "vazedada ($version) "* ]] || fail "the changelog's first entry is not for $version: '$first_entry'"

library=$scratch/root/usr/lib/vazedada.so
if [[ -f $library ]]; then
  # The oldest C library the module loads with is the newest version any
  # of its symbols is bound to: exactly what Depends must ask for.
  newest=$(readelf -V -W "$library" | sed -n '/\.gnu\.version_r/,$s/^ *0x[0-9a-f]*: *Name: *GLIBC_\([0-9.]*\).*/\1/p' |
    sort -V | tail -n 1)
  depends=$(dpkg-deb --field "$deb" Depends)
  [[ $depends == "libc6 (>= $newest)" ]] || fail "Depends is '$depends', not 'libc6 (>= $newest)'"
  sections=$(readelf -S -W "$library")
  if grep -qE '\.(symtab|debug_[a-z]+) ' <<<"$sections"; then
    fail "the packaged library is not stripped"
  fi
  "$checks/check_library.sh" "$library" >&2 || fail "the packaged library breaks the module's contract"
  machine=$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')
  case $arch in
    armhf) "$checks/check_arm_elf.sh" "$library" hard >/dev/null || fail "not an armhf library" ;;
    armel) "$checks/check_arm_elf.sh" "$library" soft >/dev/null || fail "not an armel library" ;;
    amd64) [[ $machine == "Advanced Micro Devices X86-64" ]] || fail "an amd64 package holds a $machine library" ;;
  esac
fi

# In /usr/lib the loader finds the module itself: Libs gives no run path.
export PKG_CONFIG_PATH=$scratch/root/usr/lib/pkgconfig
read -r -a libs < <(pkg-config --libs vazedada)
if [[ ${#libs[@]} != 2 || ${libs[0]} != -L* || ${libs[1]} != -l:vazedada.so || ! -f ${libs[0]#-L}/vazedada.so ]]; then
  fail "pkg-config --libs gives '${libs[*]}', not -L to the packaged library and -l:vazedada.so"
fi

"$here/build_consumer.sh" "$scratch/root/usr" "$scratch/consumer" "$host_source" "$toolchain" "$@" ||
  fail "the consumer project does not build and run against the unpacked package"

((failed == 0)) || exit 1
echo "ok: $(basename "$deb")"
