#!/usr/bin/env bash
# Formatting and static analysis: clang-format must have nothing to change
# anywhere, clang-tidy nothing to say about the module. Needs build/native's
# compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.c' '*.h')
mapfile -t module_units < <(git ls-files 'src/*.cpp')

clang-format --dry-run --Werror "${sources[@]}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-tidy --quiet -p build/native "${module_units[@]}" >"$log" 2>&1; then
  grep -v -E '^[0-9]+ warnings( and [0-9]+ errors)? generated\.$' "$log"
  echo "lint: clang-tidy found problems"
  exit 1
fi
echo "lint: clean"
