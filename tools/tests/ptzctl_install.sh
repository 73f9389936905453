#!/usr/bin/env bash
# An installed ptzctl: `cmake --install` into a fresh prefix puts both
# programs, the module, the manual pages and the bash completion where they
# belong, and the installed ptzctl, run from elsewhere, loads the installed
# module without --module.
# Usage: ptzctl_install.sh BUILD_DIR MAN_PAGES(ON|OFF) [EMULATOR...]
set -euo pipefail

build=$1
man_pages=$2
emulator=("${@:3}")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/ptzctl bin/ptzcam share/bash-completion/completions/ptzctl \
  share/bash-completion/completions/ptzcam; do
  [[ -e $prefix/$file ]] || fail "$file was not installed"
done
if [[ $man_pages == ON ]]; then
  for page in ptzctl ptzcam; do
    [[ -s $prefix/share/man/man1/$page.1 ]] || fail "the manual page $page.1 was not installed"
    grep -q '^\.TP' "$prefix/share/man/man1/$page.1" || fail "$page.1 lacks its options"
    for section in SYNOPSIS EXAMPLES; do
      grep -q "^\.SH $section" "$prefix/share/man/man1/$page.1" || fail "$page.1 has no $section"
    done
  done
fi
module=$(find "$prefix" -name vazedada.so -print -quit)
[[ -n $module ]] || fail "the module was not installed"

# From a directory with no module in it, and nothing on the loader's path.
cd "$prefix"
out=$(env -u LD_LIBRARY_PATH "${emulator[@]}" "$prefix/bin/ptzctl" --simulate info right 2>&1) ||
  fail "the installed ptzctl failed: $out"
grep -qF "ptzctl: module $module," <<<"$out" || fail "it did not load $module: $out"
grep -qF "module: P/T/Z Module" <<<"$out" || fail "no module description: $out"
grep -qF "stopped camera 1's pan right on exit" <<<"$out" || fail "the camera was left moving: $out"
echo "installed under $prefix: ok"
