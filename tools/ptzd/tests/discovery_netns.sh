#!/usr/bin/env bash
# ptzd found and used by Debian's onvif-util (libonvif), a client nobody
# here wrote, in a network namespace of the test's own: WS-Discovery's
# multicast never leaves it. onvif-util finds cameras by multicast only,
# so every step of it runs in there.
#   discovery_netns.sh PTZD PTZCAM MODULE
set -euo pipefail
ptzd=$1 ptzcam=$2 module=$3

if [[ ${PTZD_IN_NETNS:-} != 1 ]]; then
  command -v onvif-util > /dev/null || { echo "onvif-util missing (scripts/install-deps.sh installs onvif-tools)"; exit 1; }
  # A namespace of our own: as root directly, else as a user namespace's
  # root. One of the two works wherever the suite runs.
  for how in "unshare --net" "unshare --user --map-root-user --net"; do
    if $how true 2> /dev/null; then
      PTZD_IN_NETNS=1 exec $how bash "$0" "$@"
    fi
  done
  echo "cannot make a network namespace (unshare --net)"
  exit 1
fi

ip link set lo up
ip link set lo multicast on
ip route add 239.0.0.0/8 dev lo

work=$(mktemp -d)
cleanup() {
  [[ -n ${ptzd_pid:-} ]] && kill "$ptzd_pid" 2> /dev/null && wait "$ptzd_pid" || true
  [[ -n ${camera_pid:-} ]] && kill "$camera_pid" 2> /dev/null && wait "$camera_pid" || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- ptzd's log"; cat "$work/ptzd.log"
  exit 1
}

printf 'operator:open sesame\n' > "$work/users"
chmod 600 "$work/users"
"$ptzcam" --pty --link "$work/line" > "$work/camera.txt" &
camera_pid=$!
for _ in $(seq 100); do [[ -e $work/line ]] && break; sleep 0.05; done
"$ptzd" --port "$work/line" --cameras 1-3 --listen 127.0.0.1:8080 --users "$work/users" \
  --module "$module" --stream 2=rtsp://192.0.2.7/stream2 2> "$work/ptzd.log" &
ptzd_pid=$!
for _ in $(seq 100); do grep -q "answering WS-Discovery" "$work/ptzd.log" && break; sleep 0.05; done
grep -q "answering WS-Discovery" "$work/ptzd.log" || fail "ptzd did not start discovery"

found=$(timeout 30 onvif-util -a 2>&1) || fail "onvif-util -a: $found"
grep -q "127.0.0.1 (ptzd)" <<< "$found" || fail "discovery did not find ptzd: $found"
grep -q "WS-Discovery: probe from" "$work/ptzd.log" || fail "no probe logged"

session=$(printf 'get profiles\nget time\nget profile 1\nget rtsp\nquit\n' |
  timeout 30 onvif-util -u operator -p 'open sesame' 127.0.0.1 2>&1) || fail "onvif-util: $session"
for expected in "successfully connected" "name:   ptzd" "Token 0: cam1" "Token 1: cam2" \
  "Token 2: cam3" "Timezone:    UTC0" "rtsp://192.0.2.7/stream2"; do
  grep -qF "$expected" <<< "$session" || fail "no '$expected' in: $session"
done
if grep -q ERROR <<< "$session"; then
  fail "onvif-util reported an error: $session"
fi

refused=$(printf 'get profiles\nquit\n' | timeout 30 onvif-util -u operator -p wrong 127.0.0.1 2>&1) || true
grep -q "NotAuthorized" <<< "$refused" || fail "a wrong password was not refused: $refused"
grep -q "NotAuthorized.*wrong password" "$work/ptzd.log" || fail "the refusal was not logged"
if grep -q "open sesame" "$work/ptzd.log"; then
  fail "the password is in the log"
fi
echo "discovery and onvif-util: pass"
