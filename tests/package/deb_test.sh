#!/usr/bin/env bash
# The Debian packages an integrator installs, as dpkg sees them: one CPack
# run from BUILD_DIR makes every package named in PACKAGES (vazedada,
# libvazedada-kit1, vazedada-dev, vazedada-tools, ptzd), each checked for
# its name, version, architecture and section, its files (licence,
# changelog, the unit, the manual pages where MAN_TREE holds them), its
# dependencies (the module's: the C library alone, at the newest version
# its symbols name; the kit's and ptzd's libraries as their ELF needs them,
# the module and the kit at this very version where they are stated), the
# libraries' ldconfig triggers and the kit's shlibs entry, no error from
# lintian, and no file in two packages. Then the packages unpacked into one
# root: a stripped library that still meets the module's contract for the
# right machine and float ABI, a unit that runs the packaged ptzd, and
# pkg-config files and a CMake package that work from that root.
# Usage: deb_test.sh BUILD_DIR VERSION ARCH PACKAGES(a,b,...) MAN_TREE HOST_SOURCE
#                    TOOLCHAIN_FILE|- [EMULATOR...]
set -euo pipefail

build_dir=$1
version=$2
arch=$3
IFS=, read -r -a packages <<<"$4"
man_tree=$5
host_source=$6
toolchain=$7
shift 7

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
made=$(cd "$scratch/out" && ls -- *.deb | sort | tr '\n' ' ')
wanted=$(printf '%s\n' "${packages[@]}" | sed "s/\$/_${version}_${arch}.deb/" | sort | tr '\n' ' ')
[[ $made == "$wanted" ]] || fail "cpack made '$made', not '$wanted'"

# The per-configuration targets file is named after the build type.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
# What each package must hold, beside its licence and changelog. The
# manual pages are made by a native build, and a cross build's packages
# take them from one (MAN_TREE) when it has made them.
declare -A must_hold=(
  [vazedada]="./usr/lib/vazedada.so"
  [libvazedada-kit1]="./usr/lib/libvazedada-kit.so.1 ./usr/lib/libvazedada-kit.so.${version%-*}"
  [vazedada-dev]="./usr/include/vazedada.h ./usr/lib/cmake/vazedada/vazedadaConfig.cmake
    ./usr/lib/cmake/vazedada/vazedadaConfigVersion.cmake
    ./usr/lib/cmake/vazedada/vazedadaTargets-${build_type:-noconfig}.cmake
    ./usr/lib/cmake/vazedada/vazedadaTargets.cmake ./usr/lib/pkgconfig/vazedada.pc
    ./usr/include/vazedada_kit.h ./usr/lib/libvazedada-kit.so ./usr/lib/pkgconfig/vazedada-kit.pc
    ./usr/lib/cmake/vazedada/vazedadaKitTargets.cmake
    ./usr/lib/cmake/vazedada/vazedadaKitTargets-${build_type:-noconfig}.cmake"
  [vazedada-tools]="./usr/bin/ptzctl ./usr/bin/ptzcam ./usr/share/bash-completion/completions/ptzctl
    ./usr/share/bash-completion/completions/ptzcam"
  [ptzd]="./usr/bin/ptzd ./usr/lib/systemd/system/ptzd@.service ./usr/lib/sysusers.d/ptzd.conf"
)
declare -A section=([vazedada]=libs [libvazedada-kit1]=libs [vazedada-dev]=libdevel [vazedada-tools]=electronics [ptzd]=net)
[[ -f $man_tree/tools/ptzctl.1 ]] && must_hold[vazedada-tools]+=" ./usr/share/man/man1/ptzctl.1.gz ./usr/share/man/man1/ptzcam.1.gz"
[[ -f $man_tree/tools/ptzd/ptzd.8 ]] && must_hold[ptzd]+=" ./usr/share/man/man8/ptzd.8.gz"

for package in "${packages[@]}"; do
  deb=$scratch/out/${package}_${version}_${arch}.deb
  [[ -f $deb ]] || continue
  dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
  for field in Package="$package" Version="$version" Architecture="$arch" Section="${section[$package]}" \
    Source=vazedada; do
    got=$(dpkg-deb --field "$deb" "${field%%=*}")
    [[ $got == "${field#*=}" ]] || fail "$package: ${field%%=*} is '$got', not '${field#*=}'"
  done
  [[ -n $(dpkg-deb --field "$deb" Maintainer) ]] || fail "$package: no Maintainer"
  dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/$package.files"
  for file in ${must_hold[$package]} ./usr/share/doc/$package/copyright ./usr/share/doc/$package/changelog.Debian.gz; do
    grep -qxF "$file" "$scratch/$package.files" || fail "$package does not hold $file"
  done
  # Everything lands under /usr, owned by root.
  if dpkg-deb --contents "$deb" | awk '{print $2, $6}' | grep -v '^root/root \./usr/\|^root/root \./$'; then
    fail "$package: entries outside ./usr/ or not owned by root"
  fi
  # lintian: no error; warnings are shown. (It refuses to read a package
  # by a path with a colon or the like in it, so it gets a plain copy.)
  if command -v lintian >/dev/null; then
    cp "$deb" "$scratch/checked.deb"
    lintian --no-cfg --fail-on error "$scratch/checked.deb" >"$scratch/lintian.log" 2>&1 ||
      fail "lintian finds errors in $package: $(grep '^E:' "$scratch/lintian.log" | tr '\n' ' ')"
    grep '^[EW]:' "$scratch/lintian.log" >&2 || true
  else
    fail "lintian is not installed (scripts/install-deps.sh)"
  fi
  dpkg-deb -x "$deb" "$scratch/root"
done
if duplicates=$(cat "$scratch"/*.files | sort | uniq -d) && [[ -n $duplicates ]]; then
  fail "files in two packages: $duplicates"
fi

# The control member FILE of PACKAGE's .deb, or nothing.
control_file() {
  dpkg-deb --ctrl-tarfile "$scratch/out/${1}_${version}_${arch}.deb" | tar -xO "./$2" 2>/dev/null || true
}
# dpkg runs ldconfig after installing or removing a library in /usr/lib.
for package in vazedada libvazedada-kit1; do
  grep -qx 'activate-noawait ldconfig' <(control_file $package triggers) || fail "$package: no ldconfig trigger"
done

# The kit: a program linked with it depends on its package (shlibs), and
# the kit itself on the C++ runtime its ELF needs.
shlibs=$(control_file libvazedada-kit1 shlibs)
[[ $shlibs =~ ^libvazedada-kit\ 1\ libvazedada-kit1\ \(\>=\ [0-9][0-9.]*\)$ ]] ||
  fail "the kit's shlibs is '$shlibs', not 'libvazedada-kit 1 libvazedada-kit1 (>= VERSION)'"
deb=$scratch/out/libvazedada-kit1_${version}_${arch}.deb
if [[ -f $deb ]]; then
  depends=$(dpkg-deb --field "$deb" Depends)
  for package in "libc6 (>= " "libstdc++6 (>= "; do
    [[ ", $depends" == *", $package"* ]] || fail "libvazedada-kit1's Depends '$depends' has no '$package'"
  done
fi
deb=$scratch/out/vazedada-dev_${version}_${arch}.deb
if [[ -f $deb ]]; then
  depends=$(dpkg-deb --field "$deb" Depends)
  for package in "vazedada (= $version)" "libvazedada-kit1 (= $version)"; do
    [[ ", $depends" == *", $package"* ]] || fail "vazedada-dev's Depends '$depends' has no '$package'"
  done
fi

# ptzd: what its ELF needs, the module it loads, and a user made on
# installing.
deb=$scratch/out/ptzd_${version}_${arch}.deb
if [[ -f $deb ]]; then
  depends=$(dpkg-deb --field "$deb" Depends)
  for package in "vazedada (= $version)" "libc6 (>= " "libstdc++6 (>= " "libpugixml1v5 (>= " \
    "libmicrohttpd12 (>= " "libssl3 (>= "; do
    [[ ", $depends" == *", $package"* ]] || fail "ptzd's Depends '$depends' has no '$package'"
  done
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst >"$scratch/postinst" 2>/dev/null || true
  grep -q 'systemd-sysusers ptzd.conf' "$scratch/postinst" || fail "ptzd's postinst makes no user"
  unit=$scratch/root/usr/lib/systemd/system/ptzd@.service
  grep -q '^ExecStart=/usr/bin/ptzd --port %f ' "$unit" || fail "the packaged unit does not run /usr/bin/ptzd"
  grep -qx 'User=ptzd' "$unit" || fail "the packaged unit runs ptzd as root"
fi
deb=$scratch/out/vazedada-tools_${version}_${arch}.deb
if [[ -f $deb ]]; then
  depends=$(dpkg-deb --field "$deb" Depends)
  [[ ", $depends" == *", vazedada (= $version)"* ]] || fail "vazedada-tools's Depends '$depends' has no vazedada (= $version)"
fi
deb=$scratch/out/vazedada_${version}_${arch}.deb

doc=$scratch/root/usr/share/doc/vazedada
grep -q '^License: Expat' "$doc/copyright" 2>/dev/null || fail "copyright names no MIT (Expat) licence"
first_entry=$(gzip -dc "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1 || true)
[[ $first_entry == "vazedada ($version) "* ]] || fail "the changelog's first entry is not for $version: '$first_entry'"

library=$scratch/root/usr/lib/vazedada.so
if [[ -f $library ]]; then
  # The oldest C library the module loads with is the newest version any
  # of its symbols is bound to: exactly what Depends must ask for, and
  # nothing else (the module needs no C++ runtime).
  newest=$(readelf -V -W "$library" | sed -n '/\.gnu\.version_r/,$s/^ *0x[0-9a-f]*: *Name: *GLIBC_\([0-9.]*\).*/\1/p' |
    sort -V | tail -n 1)
  depends=$(dpkg-deb --field "$deb" Depends)
  [[ $depends == "libc6 (>= $newest)" ]] || fail "the module's Depends is '$depends', not 'libc6 (>= $newest)'"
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
read -r -a libs < <(pkg-config --libs vazedada-kit)
if [[ ${#libs[@]} != 2 || ${libs[0]} != -L* || ${libs[1]} != -lvazedada-kit || ! -L ${libs[0]#-L}/libvazedada-kit.so ]]; then
  fail "pkg-config --libs vazedada-kit gives '${libs[*]}', not -L to the packaged kit and -lvazedada-kit"
fi

"$here/build_consumer.sh" "$scratch/root/usr" "$scratch/consumer" "$host_source" "$toolchain" "$@" ||
  fail "the consumer project does not build and run against the unpacked package"

((failed == 0)) || exit 1
echo "ok: $(basename "$deb")"
