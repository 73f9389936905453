#!/usr/bin/env bash
# An installed ptzd: `cmake --install` into a fresh prefix puts ptzd, its
# systemd unit (naming the installed program) and its manual page where
# they belong, and systemd finds nothing wrong with the unit.
# Usage: ptzd_install.sh BUILD_DIR MAN_PAGE(ON|OFF) [EMULATOR...]
set -euo pipefail
build=$1 man_page=$2
emulator=("${@:3}")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cmake --install "$build" --prefix "$prefix" > /dev/null
unit=$prefix/lib/systemd/system/ptzd@.service
[[ -x $prefix/bin/ptzd ]] || fail "bin/ptzd was not installed"
[[ -s $unit ]] || fail "lib/systemd/system/ptzd@.service was not installed"
grep -qF "ExecStart=$prefix/bin/ptzd --port /dev/%I " "$unit" || fail "the unit does not run the installed ptzd: $(grep ExecStart "$unit")"
if command -v systemd-analyze > /dev/null; then
  # As an instance, with the program where the unit says it is.
  instance=$(mktemp -d)
  sed "s|^ExecStart=$prefix/bin/ptzd|ExecStart=$prefix/bin/ptzd|" "$unit" > "$instance/ptzd@ttyUSB0.service"
  out=$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$instance/ptzd@ttyUSB0.service" 2>&1 |
    grep -v -e "network-online.target" -e "multi-user.target" -e "dev-ttyUSB0" || true)
  rm -rf "$instance"
  [[ -z $out ]] || fail "systemd-analyze verify: $out"
fi
if [[ $man_page == ON ]]; then
  page=$prefix/share/man/man8/ptzd.8
  [[ -s $page ]] || fail "the manual page ptzd.8 was not installed"
  for section in SYNOPSIS DESCRIPTION SECURITY FILES EXAMPLES; do
    grep -q "^\.SH $section" "$page" || fail "ptzd.8 has no $section"
  done
  grep -q -- '--users' "$page" || grep -q -- '\\-\\-users' "$page" || fail "ptzd.8 lacks its options"
fi
out=$("${emulator[@]}" "$prefix/bin/ptzd" --version) || fail "the installed ptzd does not run: $out"
echo "installed under $prefix: ok"
