#!/usr/bin/env bash
# The benchmarks: what a call through the module costs next to the plain
# single-byte writes it has to make, on /dev/null and on a pseudo-terminal,
# from one thread and from four; then the host kit's call next to a direct
# one, and 16 cameras on one line from 1, 4 and 16 threads. Builds the native preset, then prints
# Google Benchmark's lines (medians of five runs) and the table of ratios.
# Extra arguments go to the benchmark program (--benchmark_filter=pty, ...).
# Then the bus monitor against xxd on a 50 MB capture (bench/monitor_bench.sh),
# and ptzd from outside (bench/ptzd_bench.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target vazedada_bench host_bench vazedada ptzcam make_capture \
  ptzd_bench ptzd ptzctl auth_bench
build/native/bench/vazedada_bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
build/native/bench/host_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench/monitor_bench.sh build/native
# ptzd: a request's first byte on the line, move/stop pairs a second, the
# same through a ptzctl process per request, 50 clients for 60 s; then ptzd
# beside the floor service and the table of its goals (a few minutes).
build/native/bench/ptzd_bench 2> /dev/null
# ptzd's authenticator: challenges and signed requests, tables empty and full.
build/native/bench/auth_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
