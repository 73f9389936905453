#!/usr/bin/env bash
# The keyboard mode as a person uses it: ptzctl --interactive --simulate in a
# real terminal (tmux), keys sent one by one, the screen read back. The
# terminal's settings must be as before after a quit and after a SIGTERM.
# Exits 77 (skipped) when tmux is not installed.
# Usage: interactive_tmux.sh PTZCTL [EMULATOR...]; a cross-built ptzctl runs
# under EMULATOR (qemu-arm -L ROOT), which keeps its process, terminal and
# signals.
set -euo pipefail

ptzctl=$(printf '%q ' "${@:2}" "$1")
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
server="ptzctl-test-$$"
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A session that outlives every run: tmux ends its server with the last
# session, and a new-session racing that exit fails ("server exited
# unexpectedly").
tmux -L "$server" new-session -d -s idle "sleep 3600"

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  tmux -L "$server" capture-pane -p -t keys 2>/dev/null || true
  exit 1
}

# Waits until the screen shows the pattern (a grep -E expression).
expect_screen() {
  local pattern=$1
  for _ in $(seq 1 200); do
    if tmux -L "$server" capture-pane -p -t keys | grep -Eq -- "$pattern"; then
      return 0
    fi
    sleep 0.05
  done
  fail "the screen never showed: $pattern"
}

wait_for_file() {
  for _ in $(seq 1 200); do
    [[ -s $1 ]] && return 0
    sleep 0.05
  done
  fail "$1 never appeared"
}

# Starts ptzctl in a fresh tmux session; the shell around it notes the
# terminal settings before and after and ptzctl's exit status (it outlives
# a Ctrl-C to do so).
start() {
  local run=$1
  mkdir -p "$work/$run"
  tmux -L "$server" kill-session -t keys 2>/dev/null || true
  tmux -L "$server" new-session -d -s keys -x 120 -y 30 \
    "trap true INT; stty -a > $work/$run/before; \
     bash -c 'echo \$\$ > $work/$run/pid; exec $ptzctl --simulate --interactive'; \
     echo \$? > $work/$run/status; stty -a > $work/$run/after; sleep 600"
  expect_screen "keys: arrows move"
}

check_terminal_restored() {
  local run=$1
  wait_for_file "$work/$run/after"
  if ! diff -u "$work/$run/before" "$work/$run/after"; then
    fail "$run: the terminal settings were not restored"
  fi
}

# --- keys, then q ---
start keys
tmux -L "$server" send-keys -t keys Right
expect_screen "last: right -> 0 +sent: move right"
expect_screen "cam 1: pan [0-9.]+ .*pan right 0x06"
tmux -L "$server" send-keys -t keys +
expect_screen "last: tele -> 0 +sent: zoom tele"
expect_screen "line: .*pan right 0x06, zoom tele"
tmux -L "$server" send-keys -t keys Up
expect_screen "last: up -> 0 +sent: move up"
tmux -L "$server" send-keys -t keys Space
expect_screen "last: stop -> 0 +sent: stop"
expect_screen "cam 1: .*, still"
tmux -L "$server" send-keys -t keys 3
expect_screen "last: preset-go 3 -> 3 +sent: go to preset 3"
expect_screen "preset 3 is not stored"
tmux -L "$server" send-keys -t keys -
expect_screen "last: wide -> 0"
tmux -L "$server" send-keys -t keys q
wait_for_file "$work/keys/status"
[[ $(cat "$work/keys/status") == 0 ]] || fail "q: exit status $(cat "$work/keys/status")"
check_terminal_restored keys
echo "keys and q: ok"

# --- a signal while the terminal is raw ---
start signal
tmux -L "$server" send-keys -t keys Left
expect_screen "last: left -> 0"
wait_for_file "$work/signal/pid"
kill -TERM "$(cat "$work/signal/pid")"
wait_for_file "$work/signal/status"
[[ $(cat "$work/signal/status") == 143 ]] || fail "SIGTERM: exit status $(cat "$work/signal/status")"
check_terminal_restored signal
echo "SIGTERM: ok"

# --- Ctrl-C ---
start interrupt
tmux -L "$server" send-keys -t keys C-c
wait_for_file "$work/interrupt/status"
[[ $(cat "$work/interrupt/status") == 130 ]] ||
  fail "Ctrl-C: exit status $(cat "$work/interrupt/status")"
check_terminal_restored interrupt
echo "Ctrl-C: ok"
