#!/usr/bin/env bash
# dpkg-shlibdeps for a cross build's packages, as CPack calls it:
#   cross-shlibdeps.sh [-lDIR...] [--ignore-missing-info] -O ELF...
# prints "shlibs:Depends=..." for the libraries the ELF files need.
#
# The target's libraries were never installed here, so the dpkg database
# that dpkg-shlibdeps reads has no entry for them. Their Debian packages
# are the same on every architecture, though, and so are the versions in
# their symbols files: the library and its package come from this
# machine's shlibs files, the version from its symbols files, read the way
# dpkg-shlibdeps reads them.
#   - A library whose symbols carry versions (the C and C++ runtimes,
#     OpenSSL): each version node a file needs is the version at which the
#     package brought that node in (the node's own entry, "GLIBC_2.34@GLIBC_2.34
#     2.34"), and the newest of them is asked for.
#   - A library without (pugixml, libmicrohttpd): each symbol the files take
#     from it has its version in the symbols file; the newest is asked for,
#     and the shlibs file's version where none of them is listed.
# A needed library that no shlibs file names stops the packaging: Depends
# would be wrong without it.
# DPKG_INFO_DIR overrides /var/lib/dpkg/info (for the tests).
set -euo pipefail

case ${1:-} in
  --version)
    echo "dpkg-shlibdeps version 1.21.0 (cross-build stand-in)"
    exit 0
    ;;
  --help)
    echo "Usage: cross-shlibdeps.sh -O ELF..."
    exit 0
    ;;
esac

info=${DPKG_INFO_DIR:-/var/lib/dpkg/info}
files=()
for arg; do
  case $arg in
    -O | --ignore-missing-info | -l*) ;;
    -*)
      echo "cross-shlibdeps.sh: unknown option $arg" >&2
      exit 2
      ;;
    *) files+=("$arg") ;;
  esac
done
((${#files[@]})) || {
  echo "cross-shlibdeps.sh: no ELF file given" >&2
  exit 2
}

shopt -s nullglob
shlibs_files=("$info"/*.shlibs)
symbols_files=("$info"/*.symbols)
shopt -u nullglob

# "libfoo.so.1" -> "libfoo 1", as shlibs files name a library.
shlibs_key() {
  local soname=$1
  [[ $soname =~ ^(.+)\.so\.([0-9.]+)$ ]] || return 1
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# The shlibs files in the order they are asked: this machine's own
# architecture's packages first (libc6:amd64, not libc6-i386, which names
# libc.so.6 too), then the others, then the cross toolchains' copies.
native_arch=$(dpkg --print-architecture 2>/dev/null || echo none)
ordered_shlibs=$(printf '%s\n' "${shlibs_files[@]}" |
  awk -v own=":$native_arch.shlibs" '
    { rank = index($0, own) ? 0 : ($0 ~ /-cross\.shlibs$/ ? 2 : 1); print rank "\t" $0 }' |
  sort -s -n -k1,1 | cut -f2-)

# The dependency a shlibs file gives SONAME ("libpugixml1v5 (>= 1.13)"),
# with any architecture qualifier dropped.
shlibs_dependency() {
  local key
  key=$(shlibs_key "$1") || return 1
  local name=${key% *} major=${key#* } file
  while IFS= read -r file; do
    [[ -n $file ]] || continue
    awk -v name="$name" -v major="$major" '
      $1 == name && $2 == major { $1 = ""; $2 = ""; sub(/^ +/, ""); print; found = 1; exit }
      END { exit !found }' "$file" && return 0
  done <<<"$ordered_shlibs"
  return 1
}

# The newest version SONAME's symbols files give for the entries listed
# on standard input ("name@NODE"), or nothing when none is listed.
newest_listed_version() {
  local soname=$1
  ((${#symbols_files[@]})) || return 0
  awk -v soname="$soname" '
    FNR == NR { wanted[$0] = 1; next }
    /^[^ |*#]/ { inside = ($1 == soname); next }
    inside && /^ / && ($1 in wanted) { print $2 }' - "${symbols_files[@]}" |
    sort -V | tail -n 1
}

declare -A needed_libraries=() nodes=() unversioned=()
for file in "${files[@]}"; do
  while read -r soname; do
    needed_libraries[$soname]=1
  done < <(readelf -d -W "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  # The version nodes each needed library must have (.gnu.version_r).
  while read -r soname node; do
    nodes[$soname]+="$node@$node"$'\n'
  done < <(readelf -V -W "$file" | awk '
    /^Version needs section/ { inside = 1; next }
    /^Version .* section/ { inside = 0 }
    inside && /File:/ { for (i = 1; i <= NF; i++) if ($i == "File:") library = $(i + 1) }
    inside && /Name:/ { for (i = 1; i <= NF; i++) if ($i == "Name:") print library, $(i + 1) }')
  # Undefined symbols without a version, as symbols files list them.
  while read -r symbol; do
    unversioned[$symbol@Base]=1
  done < <(readelf --dyn-syms -W "$file" | awk '$7 == "UND" && NF >= 8 && $8 !~ /@/ { print $8 }')
done

declare -A depends=()
for soname in "${!needed_libraries[@]}"; do
  dependency=$(shlibs_dependency "$soname") || {
    echo "cross-shlibdeps.sh: no shlibs file names $soname (install its Debian package here)" >&2
    exit 1
  }
  package=${dependency%% *}
  package=${package%%:*}
  if [[ -n ${nodes[$soname]:-} ]]; then
    version=$(printf '%s' "${nodes[$soname]}" | newest_listed_version "$soname")
    if [[ -z $version ]]; then
      # A C library node the symbols file does not list on this
      # architecture (GLIBC_2.4, armhf's first) is its own version.
      version=$(printf '%s' "${nodes[$soname]}" | sed -n 's/^GLIBC_\([0-9.]*\)@.*/\1/p' | sort -V | tail -n 1)
    fi
  else
    version=$(printf '%s\n' "${!unversioned[@]}" | newest_listed_version "$soname")
  fi
  if [[ -z $version ]]; then
    version=$(sed -n 's/.*(>= *\([^)]*\)).*/\1/p' <<<"$dependency")
  fi
  current=${depends[$package]:-}
  if [[ -z $current ]] || [[ -n $version && $(printf '%s\n%s\n' "$current" "$version" | sort -V | tail -n 1) == "$version" ]]; then
    depends[$package]=$version
  fi
done

out=()
while read -r package; do
  [[ -n $package ]] || continue
  if [[ -n ${depends[$package]} ]]; then
    out+=("$package (>= ${depends[$package]})")
  else
    out+=("$package")
  fi
done < <(printf '%s\n' "${!depends[@]}" | sort)
(
  IFS=,
  echo "shlibs:Depends=${out[*]}" | sed 's/,/, /g'
)
