#!/usr/bin/env bash
# The bash completion of ptzcam and ptzctl, as bash runs it for a Tab:
# options, option values and ptzctl's command names.
# Usage: ptzctl_completion.sh SOURCE_DIR PTZCTL PTZCAM
# Exits 77 (skipped) without the bash-completion package.
set -uo pipefail

source_dir=$1
ptzctl=$2
ptzcam=$3
if [[ ! -r /usr/share/bash-completion/bash_completion ]]; then
  echo "bash-completion is not installed: skipped"
  exit 77
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1091
source "$source_dir/tools/completion/ptzctl.bash"
# shellcheck disable=SC1091
source "$source_dir/tools/completion/ptzcam.bash"

failed=0
# Completes the last word of the line; prints the candidates, one a line.
complete_line() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect FUNCTION "WANTED (space separated, sorted)" WORDS...
expect() {
  local function=$1 wanted=$2
  shift 2
  local got
  got=$(complete_line "$function" "$@" | tr '\n' ' ' | sed 's/ $//')
  if [[ $got != "$wanted" ]]; then
    echo "FAIL: '${*:2}' completed to '$got', wanted '$wanted'"
    failed=1
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/tour.ptz"

expect _ptzctl "--speed=" "$ptzctl" --spee
expect _ptzctl "preset-clear preset-go preset-set" "$ptzctl" --simulate pre
expect _ptzctl "zoom-stop" "$ptzctl" --simulate right zo
expect _ptzctl "off" "$ptzctl" --simulate aux 1 of
expect _ptzctl "$work/tour.ptz" "$ptzctl" --script "$work/t"
expect _ptzctl "" "$ptzctl" --speed 1
expect _ptzctl "--baud=" "$ptzctl" --bau
expect _ptzctl "" "$ptzctl" --port /dev/null --baud ""
expect _ptzctl "quit" "$ptzctl" --baud 9600 --simulate qu
# The words a command takes: on|off after aux's number, nothing where a
# number goes, and commands again after the last word.
expect _ptzctl "off on" "$ptzctl" --simulate aux 1 ""
expect _ptzctl "" "$ptzctl" --simulate aux ""
expect _ptzctl "" "$ptzctl" --simulate right preset-go ""
expect _ptzctl "" "$ptzctl" -a 2 wait ""
expect _ptzctl "tele tour tour-stop" "$ptzctl" --simulate aux 1 on t
expect _ptzctl "tele tour tour-stop" "$ptzctl" --port /dev/null preset-set 3 t
expect _ptzcam "--json" "$ptzcam" --js
expect _ptzcam "$work/tour.ptz" "$ptzcam" --input "$work/t"
expect _ptzcam "$work/tour.ptz" "$ptzcam" --replay "$work/t"
expect _ptzcam "delta start wall" "$ptzcam" --input x --time ""
expect _ptzcam "wall" "$ptzcam" -t w
expect _ptzcam "always auto" "$ptzcam" --color=a
expect _ptzcam "full" "$ptzcam" --input x --json=f
expect _ptzcam "changes full" "$ptzcam" -i x --json=
expect _ptzcam "" "$ptzcam" --pty --baud ""
expect _ptzcam "" "$ptzcam" --input x --address ""
expect _ptzcam "" "$ptzcam" --replay x --speed-up ""
# The programs named by a path with a space (a checkout under "/tmp/a
# checkout"): their --help is still what the options come from.
mkdir "$work/a dir"
ln -s "$(realpath "$ptzctl")" "$work/a dir/ptzctl"
ln -s "$(realpath "$ptzcam")" "$work/a dir/ptzcam"
expect _ptzctl "--speed=" "$work/a dir/ptzctl" --spee
expect _ptzcam "--json" "$work/a dir/ptzcam" --js
exit $failed
