#!/usr/bin/env bash
# The main job: builds the module and shows it at work: ptzctl loads it as a
# host does and drives a simulated camera on a fresh pseudo-terminal, showing
# each call's result next to what the camera understood. The build's
# progress goes to standard error, the demonstration to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build

echo "demo.sh: building the module and ptzctl in build/native (a minute or two the first time)" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset native >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# Ninja shows each step as [done/total].
cmake --build --preset native -j "$(nproc)" >&2
echo >&2
build/native/ptzctl --simulate --script tools/demo.ptz
