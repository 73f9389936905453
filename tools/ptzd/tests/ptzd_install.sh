#!/usr/bin/env bash
# An installed ptzd: `cmake --install` into a fresh prefix puts ptzd, its
# systemd unit (naming the installed program), its system user's sysusers.d
# file, its licence and its manual page where they belong; the unit passes
# `systemd-analyze verify` for a /dev/serial/by-id instance and `systemd-
# analyze security` rates it 3.0 or less; and the components ptzd and
# vazedada alone make a ptzd that finds the module and serves a line.
# Usage: ptzd_install.sh BUILD_DIR MAN_PAGE(ON|OFF) [EMULATOR...]
set -euo pipefail
build=$1 man_page=$2
emulator=("${@:3}")
scratch=$(mktemp -d)
camera=
cleanup() {
  [[ -z $camera ]] || kill "$camera" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

prefix=$scratch/all
cmake --install "$build" --prefix "$prefix" > /dev/null
unit=$prefix/lib/systemd/system/ptzd@.service
[[ -x $prefix/bin/ptzd ]] || fail "bin/ptzd was not installed"
[[ -s $unit ]] || fail "lib/systemd/system/ptzd@.service was not installed"
grep -qx "u ptzd - .*" "$prefix/lib/sysusers.d/ptzd.conf" || fail "no sysusers.d entry for the user ptzd"
grep -qx "m ptzd dialout" "$prefix/lib/sysusers.d/ptzd.conf" || fail "the user ptzd is not put in dialout"
grep -q '^License: Expat' "$prefix/share/doc/ptzd/copyright" || fail "no share/doc/ptzd/copyright"

# What the unit must say: the installed program on the instance's device
# (%f: /dev/... from an escaped path), options from the instance's own
# file and no default of its own, its own user, no restart for a refused
# configuration, bound to its device.
grep -qF "ExecStart=$prefix/bin/ptzd --port %f " "$unit" || fail "the unit does not run the installed ptzd on %f: $(grep ExecStart "$unit")"
for line in "EnvironmentFile=/etc/ptzd/%i.conf" "AssertPathExists=/etc/ptzd/%i.conf" "User=ptzd" \
  "RestartPreventExitStatus=2" "BindsTo=%i.device" "DeviceAllow=%f rw" "CapabilityBoundingSet=" \
  "SystemCallFilter=@system-service" "UMask=0077" "PrivateTmp=yes"; do
  grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
! grep -q '^Environment=' "$unit" || fail "the unit sets options of its own: $(grep '^Environment=' "$unit")"
! grep -q '/dev/%I' "$unit" || fail "the unit still builds /dev/%I (an escaped path gives /dev//dev/...)"

command -v systemd-analyze > /dev/null || fail "systemd-analyze is not installed (scripts/install-deps.sh)"
# An instance for a by-id name, as an installer makes it.
instance=$(systemd-escape --path /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0)
units=$scratch/units
mkdir "$units"
cp "$unit" "$units/ptzd@$instance.service"
# systemd's own units for the targets and mounts it names are not here in
# a container; what matters is that nothing is wrong with this one.
out=$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$units/ptzd@$instance.service" 2>&1 |
  grep -v -e "network-online.target" -e "multi-user.target" -e "\.device" -e "\.mount" || true)
[[ -z $out ]] || fail "systemd-analyze verify: $out"
rating=$(systemd-analyze security --offline=yes --no-pager "$units/ptzd@$instance.service" 2>&1 |
  sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
[[ -n $rating ]] || fail "systemd-analyze security gave no rating"
awk -v r="$rating" 'BEGIN { exit !(r <= 3.0) }' || fail "systemd-analyze security rates the unit $rating (more than 3.0)"

if [[ $man_page == ON ]]; then
  page=$prefix/share/man/man8/ptzd.8
  [[ -s $page ]] || fail "the manual page ptzd.8 was not installed"
  for section in SYNOPSIS DESCRIPTION SECURITY FILES EXAMPLES; do
    grep -q "^\.SH $section" "$page" || fail "ptzd.8 has no $section"
  done
  grep -q -- '--users' "$page" || grep -q -- '\\-\\-users' "$page" || fail "ptzd.8 lacks its options"
fi
out=$("${emulator[@]}" "$prefix/bin/ptzd" --version) || fail "the installed ptzd does not run: $out"

# The two components a service host installs, and nothing else: ptzd
# finds the module by itself and serves a camera on a virtual line.
if ((${#emulator[@]} == 0)); then
  alone=$scratch/alone
  for component in ptzd vazedada; do
    cmake --install "$build" --prefix "$alone" --component "$component" > /dev/null
  done
  printf 'admin:not-a-secret\n' > "$scratch/users"
  chmod 600 "$scratch/users"
  "$build/ptzcam" --pty > "$scratch/camera.log" 2>&1 &
  camera=$!
  line=
  for _ in $(seq 100); do
    line=$(grep -o '/dev/pts/[0-9]*' "$scratch/camera.log" | head -n 1) && break
    sleep 0.1
  done
  [[ -n $line ]] || fail "ptzcam gave no line: $(cat "$scratch/camera.log")"
  "$alone/bin/ptzd" --port "$line" --cameras 1 --users "$scratch/users" --listen 127.0.0.1:0 \
    --no-discovery 2> "$scratch/ptzd.log" &
  ptzd=$!
  for _ in $(seq 200); do
    grep -q 'serving cameras' "$scratch/ptzd.log" && break
    kill -0 "$ptzd" 2> /dev/null || break
    sleep 0.1
  done
  kill "$ptzd" 2> /dev/null || true
  wait "$ptzd" || true
  grep -q 'serving cameras' "$scratch/ptzd.log" || fail "ptzd from the components ptzd and vazedada: $(cat "$scratch/ptzd.log")"
fi
echo "installed under $prefix: ok (systemd-analyze security: $rating)"
