#!/usr/bin/env bash
# The keyboard mode as a person uses it: ptzctl --interactive --simulate in a
# real terminal (tmux), keys sent one by one, the screen read back. Keys
# with no meaning (Ctrl-Right, F5, Shift-Up) send nothing; a resize redraws;
# Space stops whatever overlay is open; whatever ends it (q, Ctrl-C,
# SIGTERM) the camera ends still and the terminal's settings are as before,
# and Ctrl-Z stops the camera before ptzctl is suspended. Then the command
# prompt on a terminal: completion, history, Ctrl-Z, quit and Ctrl-D.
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
  local run=$1 options=${2:---simulate --interactive} ready=${3:-keys: arrows move}
  mkdir -p "$work/$run"
  tmux -L "$server" kill-session -t keys 2>/dev/null || true
  tmux -L "$server" new-session -d -s keys -x 120 -y 30 \
    "trap true INT; stty -a > $work/$run/before; \
     bash -c 'echo \$\$ > $work/$run/pid; exec $ptzctl $options'; \
     echo \$? > $work/$run/status; stty -a > $work/$run/after; sleep 600"
  expect_screen "$ready"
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
expect_screen "last: stop -> 0 +sent: stop, after a zoom stop"
expect_screen "cam 1: .*, still"
tmux -L "$server" send-keys -t keys 3
expect_screen "last: preset-go 3 -> 3 +sent: go to preset 3"
expect_screen "preset 3 is not stored"
tmux -L "$server" send-keys -t keys -
expect_screen "last: wide -> 0"
# Keys with no meaning here: whole sequences read and dropped, nothing sent
# (Ctrl-Right and F5 once went to preset 5, Shift-Up to preset 2).
for key in C-Right F5 S-Up M-5; do
  tmux -L "$server" send-keys -t keys "$key"
  expect_screen "hint: .*does nothing here"
done
expect_screen "last: wide -> 0"
if tmux -L "$server" capture-pane -p -t keys | grep -q "preset-go [25]"; then
  fail "a key with no meaning went to a preset"
fi
tmux -L "$server" send-keys -t keys ']'
expect_screen "last: speed 20 -> 0 +speed 20 for later movements"
expect_screen "^ptzctl: camera 1 .*, speed 20"
tmux -L "$server" send-keys -t keys s 4
expect_screen "last: preset-set 4 -> 4 +sent: store preset 4"
tmux -L "$server" send-keys -t keys n
expect_screen "last: focus-near -> 0"
expect_screen "line: .*focus near"
tmux -L "$server" send-keys -t keys o
expect_screen "last: iris-open -> 0"
tmux -L "$server" send-keys -t keys '?'
expect_screen "ptzctl keys"
expect_screen "s 0-9 +store the current position"
tmux -L "$server" send-keys -t keys x
expect_screen "keys: arrows move"
# A resize redraws the whole screen at the new size.
tmux -L "$server" resize-window -t keys -x 70 -y 40
expect_screen "^keys: arrows move, .*, \\? all key$"
expect_screen "^  zoom  \\["
tmux -L "$server" send-keys -t keys a 2 Enter
expect_screen "last: address 2 -> 0 +bound to camera 2"
tmux -L "$server" send-keys -t keys Right
expect_screen "line: .*cam 2 .*pan right 0x0C"
tmux -L "$server" resize-window -t keys -x 120 -y 30
expect_screen "^keys: arrows move.*q quit$"
# The keyboard's speed 20 is the line's, 0x0C on the wire; camera 1's
# recorded zoom stays with camera 1's own module copy. The whole line shows
# again at the wider size, and that camera 1 is still busy.
expect_screen "line: .*cam 2 .*pan right 0x0C\$"
expect_screen "^also moving: camera 1 \(iris open\)"
tmux -L "$server" send-keys -t keys q
wait_for_file "$work/keys/status"
[[ $(cat "$work/keys/status") == 0 ]] || fail "q: exit status $(cat "$work/keys/status")"
check_terminal_restored keys
# The camera left panning is stopped on the way out, and ends still.
expect_screen "ptzctl: stopped camera 1's iris open on exit"
expect_screen "ptzctl: stopped camera 2's pan right on exit"
expect_screen "cam 1: .*, still"
expect_screen "cam 2: .*, still"
echo "keys and q: ok"

# --- Space and q whatever is open ---
start overlays
for overlay in '?' s a; do
  tmux -L "$server" send-keys -t keys Right
  expect_screen "last: right -> 0"
  tmux -L "$server" send-keys -t keys "$overlay" Space
  expect_screen "last: stop -> 0 +sent: stop"
  expect_screen "cam 1: .*, still"
  tmux -L "$server" send-keys -t keys Left
  expect_screen "last: left -> 0"
done
# Keys are named as people name them, never by the terminal's description.
for key in BSpace:Backspace DC:Delete IC:Insert Enter:Enter Tab:Tab C-x:Ctrl-X; do
  tmux -L "$server" send-keys -t keys "${key%%:*}"
  expect_screen "hint: ${key#*:} does nothing here"
done
tmux -L "$server" send-keys -t keys a q
wait_for_file "$work/overlays/status"
[[ $(cat "$work/overlays/status") == 0 ]] || fail "q under a: exit status $(cat "$work/overlays/status")"
expect_screen "ptzctl: stopped camera 1's pan left on exit"
echo "Space and q under overlays: ok"

# --- Ctrl-Z: the camera stopped and the terminal put back first ---
# Suspending needs a shell with job control to come back to: ptzctl runs
# as a job of an interactive bash here.
start_in_shell() {
  local run=$1 options=$2 ready=$3
  mkdir -p "$work/$run"
  tmux -L "$server" kill-session -t keys 2>/dev/null || true
  tmux -L "$server" new-session -d -s keys -x 120 -y 30 "env PS1='shell\$ ' bash --norc --noprofile -i"
  expect_screen '^shell\$'
  stty -a <"$(tmux -L "$server" display -p -t keys '#{pane_tty}')" >"$work/$run/before"
  # The status after a stop is bash's (148); fg gives ptzctl's own.
  tmux -L "$server" send-keys -t keys -l "$ptzctl $options"
  tmux -L "$server" send-keys -t keys Enter
  expect_screen "$ready"
  pgrep -P "$(tmux -L "$server" display -p -t keys '#{pane_pid}')" >"$work/$run/pid"
}
suspended() {
  local pid
  pid=$(cat "$work/$1/pid")
  for _ in $(seq 1 200); do
    [[ $(ps -o stat= -p "$pid") == T* ]] && return 0
    sleep 0.05
  done
  fail "$1: ptzctl was not suspended"
}
start_in_shell suspend "--simulate --interactive" "keys: arrows move"
tmux -L "$server" send-keys -t keys Right
expect_screen "last: right -> 0"
tmux -L "$server" send-keys -t keys C-z
suspended suspend
# The stop went out before the shell's prompt came back, on a terminal
# as it was.
expect_screen "ptzctl: stopped camera 1's pan right before suspending"
expect_screen '^shell\$'
stty -a <"$(tmux -L "$server" display -p -t keys '#{pane_tty}')" >"$work/suspend/while"
diff -u "$work/suspend/before" "$work/suspend/while" || fail "Ctrl-Z: the terminal was left raw"
tmux -L "$server" send-keys -t keys -l "fg; echo \$? > $work/suspend/status"
tmux -L "$server" send-keys -t keys Enter
expect_screen "keys: arrows move"
expect_screen "cam 1: .*, still"
tmux -L "$server" send-keys -t keys q
wait_for_file "$work/suspend/status"
[[ $(cat "$work/suspend/status") == 0 ]] || fail "after fg: exit status $(cat "$work/suspend/status")"
expect_screen "summary: 2 frames"
echo "Ctrl-Z in the keyboard mode: ok"

# --- a signal while the terminal is raw ---
start signal
tmux -L "$server" send-keys -t keys Left
expect_screen "last: left -> 0"
wait_for_file "$work/signal/pid"
kill -TERM "$(cat "$work/signal/pid")"
wait_for_file "$work/signal/status"
[[ $(cat "$work/signal/status") == 143 ]] || fail "SIGTERM: exit status $(cat "$work/signal/status")"
check_terminal_restored signal
expect_screen "ptzctl: stopped camera 1's pan left on exit"
expect_screen "cam 1: .*, still"
echo "SIGTERM: ok"

# --- Ctrl-C ---
start interrupt
tmux -L "$server" send-keys -t keys +
expect_screen "last: tele -> 0"
tmux -L "$server" send-keys -t keys C-c
wait_for_file "$work/interrupt/status"
[[ $(cat "$work/interrupt/status") == 130 ]] ||
  fail "Ctrl-C: exit status $(cat "$work/interrupt/status")"
check_terminal_restored interrupt
expect_screen "ptzctl: stopped camera 1's zoom tele on exit"
expect_screen "cam 1: .*, still"
echo "Ctrl-C: ok"

# --- the command prompt on a terminal (needs libedit in this build) ---
if [[ ${PTZCTL_PROMPT:-ON} == ON ]]; then
  start prompt --simulate "^ptzctl>"
  # Tab completes a command name; the line runs on Enter.
  tmux -L "$server" send-keys -t keys "dow" Tab
  expect_screen "^ptzctl> down$"
  tmux -L "$server" send-keys -t keys Enter
  expect_screen "down +-> +0 +sent: move down"
  # The previous line comes back with the up arrow, and can be edited.
  tmux -L "$server" send-keys -t keys "speed 30" Enter
  expect_screen "speed 30 +-> +0"
  tmux -L "$server" send-keys -t keys Up BSpace 5 Enter
  expect_screen "speed 35 +-> +0"
  tmux -L "$server" send-keys -t keys "zoom-tele" Enter
  expect_screen "unknown command 'zoom-tele' \\(type help for the commands\\)"
  tmux -L "$server" send-keys -t keys C-d
  wait_for_file "$work/prompt/status"
  # The bad line makes the status 1; the movement is still stopped.
  [[ $(cat "$work/prompt/status") == 1 ]] || fail "Ctrl-D: exit status $(cat "$work/prompt/status")"
  check_terminal_restored prompt
  expect_screen "ptzctl: stopped camera 1's tilt down on exit"
  echo "prompt and Ctrl-D: ok"

  # Ctrl-Z at the prompt: the camera stopped, then suspended; quit ends.
  start_in_shell prompt-suspend --simulate "^ptzctl>"
  tmux -L "$server" send-keys -t keys -l "up"
  tmux -L "$server" send-keys -t keys Enter
  expect_screen "up +-> +0 +sent: move up"
  tmux -L "$server" send-keys -t keys -l "ri"
  tmux -L "$server" send-keys -t keys C-z
  suspended prompt-suspend
  expect_screen "ptzctl: stopped camera 1's tilt up before suspending"
  expect_screen '^shell\$'
  tmux -L "$server" send-keys -t keys -l "fg; echo \$? > $work/prompt-suspend/status"
  tmux -L "$server" send-keys -t keys Enter
  expect_screen "^ptzctl> ri$"
  tmux -L "$server" send-keys -t keys -l "ght"
  tmux -L "$server" send-keys -t keys Enter
  expect_screen "right +-> +0 +sent: move right"
  tmux -L "$server" send-keys -t keys -l "help"
  tmux -L "$server" send-keys -t keys Enter
  expect_screen "quit +leave, .*Ctrl-D"
  tmux -L "$server" send-keys -t keys -l "quit"
  tmux -L "$server" send-keys -t keys Enter
  wait_for_file "$work/prompt-suspend/status"
  [[ $(cat "$work/prompt-suspend/status") == 0 ]] ||
    fail "quit: exit status $(cat "$work/prompt-suspend/status")"
  expect_screen "ptzctl: stopped camera 1's pan right on exit"
  echo "prompt, Ctrl-Z and quit: ok"

  # Ctrl-C at the prompt ends ptzctl, the camera stopped first.
  start prompt-interrupt --simulate "^ptzctl>"
  tmux -L "$server" send-keys -t keys -l "left"
  tmux -L "$server" send-keys -t keys Enter
  expect_screen "left +-> +0 +sent: move left"
  tmux -L "$server" send-keys -t keys "wi" C-c
  wait_for_file "$work/prompt-interrupt/status"
  [[ $(cat "$work/prompt-interrupt/status") == 130 ]] ||
    fail "Ctrl-C at the prompt: exit status $(cat "$work/prompt-interrupt/status")"
  check_terminal_restored prompt-interrupt
  expect_screen "ptzctl: stopped camera 1's pan left on exit"
  echo "prompt and Ctrl-C: ok"
fi
