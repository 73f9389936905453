#!/usr/bin/env bash
# The call-sequence fuzzer: builds it (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it from the seed corpus for
# FUZZ_SECONDS (60 by default), ptzd's SOAP and JSON parsers beside it. Any
# finding fails the script and leaves the
# input that shows it in build/fuzz/findings/; replay it with
#   build/fuzz/fuzz/vazedada_fuzz build/fuzz/findings/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# New inputs go to the build tree; fuzz/corpus/ holds the seeds and is only
# read.
mkdir -p build/fuzz/corpus build/fuzz/findings
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# ptzd's request parsers, each from its seeds, PTZD_FUZZ_SECONDS (30) each,
# one after the other beside the module's fuzzer, on a core of their own.
ptzd_seconds=${PTZD_FUZZ_SECONDS:-30}
fuzz_ptzd() {
  local fuzzer
  for fuzzer in soap json; do
    mkdir -p "build/fuzz/ptzd-corpus/$fuzzer"
    build/fuzz/tools/ptzd/ptzd_${fuzzer}_fuzz \
      -max_total_time="$ptzd_seconds" -timeout=10 -max_len=8192 -print_final_stats=1 \
      -artifact_prefix=build/fuzz/findings/ptzd-$fuzzer- \
      "build/fuzz/ptzd-corpus/$fuzzer" "tools/ptzd/fuzz/corpus/$fuzzer" \
      >"build/fuzz/ptzd-$fuzzer.log" 2>&1 || {
      cat "build/fuzz/ptzd-$fuzzer.log"
      return 1
    }
    tail -n 12 "build/fuzz/ptzd-$fuzzer.log"
    echo "fuzz: ptzd's $fuzzer parser, no finding in ${ptzd_seconds} s"
  done
}
fuzz_ptzd &
ptzd_fuzzing=$!

module_status=0
build/fuzz/fuzz/vazedada_fuzz \
  -max_total_time="$seconds" -timeout=10 -max_len=512 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/findings/ \
  build/fuzz/corpus fuzz/corpus || module_status=$?
ptzd_status=0
wait "$ptzd_fuzzing" || ptzd_status=$?
((module_status == 0)) || exit "$module_status"
echo "fuzz: no finding in ${seconds} s"
exit "$ptzd_status"
