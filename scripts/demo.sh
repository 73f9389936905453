#!/usr/bin/env bash
# The main job: builds the module and shows it at work: ptzctl loads it as a
# host does and drives a simulated camera on a fresh pseudo-terminal, showing
# each call's result next to what the camera understood.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
build/native/ptzctl --simulate --script tools/demo.ptz
