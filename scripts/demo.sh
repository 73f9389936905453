#!/usr/bin/env bash
# The main job: builds the module and shows it at work, driving a camera on a
# pseudo-terminal from an example host.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
build/native/examples/host_example build/native/vazedada.so
