#!/usr/bin/env bash
# Formatting and static analysis: clang-format must have nothing to change
# anywhere, clang-tidy nothing to say about the module, the tools and ptzd
# (.clang-tidy, and tools/.clang-tidy for the tools). The test programs and
# fuzzers are left out: GoogleTest's macros and a fuzzer's raw input are not
# code to hold to these checks.
# Needs build/native's compile_commands.json. clang-tidy runs on
# LINT_JOBS files at once (default: every core). It is clang-tidy 22 (from
# Debian 12's security archive; CLANG_TIDY names another), which leaves
# declarations in system headers unmatched: 14 took three times as long,
# mostly in nlohmann-json's and libstdc++'s headers, to say nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.c' '*.h')
mapfile -t analysed < <(git ls-files 'src/*.cpp' 'tools/*.cpp' ':!:tools/**/tests/*' \
  ':!:tools/tests/*' ':!:tools/**/fuzz/*')

clang-format --dry-run --Werror "${sources[@]}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\0' "${analysed[@]}" |
  xargs -0 -n 1 -P "${LINT_JOBS:-$(nproc)}" "${CLANG_TIDY:-clang-tidy-22}" --quiet -p build/native >"$log" 2>&1; then
  grep -v -E '^[0-9]+ warnings( and [0-9]+ errors)? generated\.$' "$log"
  echo "lint: clang-tidy found problems"
  exit 1
fi
echo "lint: clean"
