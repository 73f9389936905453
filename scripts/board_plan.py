#!/usr/bin/env python3
"""Turns one ARM build's ctest list into what the board runs.

Every test that ctest runs under the emulator is a program the board can
run directly: its command without the emulator, its working directory, the
pattern its output must match and its skip code. The per-case entries of a
GoogleTest program become one run of the whole program. Tests that ctest
runs on this machine (scripts using its readelf, compilers, pkg-config or
tmux) stay here; they are listed on standard error.

Usage: board_plan.py BUILD_DIR ABI EMULATOR > plan.sh
The output is busybox sh: one `run ABI NAME DIR PATTERN SKIP_CODE -- ARGS`
line per program.
"""

import json
import shlex
import subprocess
import sys


def main() -> int:
    build_dir, abi, emulator = sys.argv[1:4]
    listing = subprocess.run(
        ["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
        check=True, capture_output=True, text=True).stdout
    seen = set()
    host_side = []
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if len(command) < 4 or command[0] != emulator or command[1] != "-L":
            host_side.append(test["name"])
            continue
        args = command[3:]
        name = test["name"]
        filtered = [a for a in args if not a.startswith("--gtest_")]
        if len(filtered) != len(args):
            args = filtered + ["--gtest_brief=1"]
            name = args[0].rsplit("/", 1)[-1]
        if tuple(args) in seen:
            continue
        seen.add(tuple(args))
        patterns = properties.get("PASS_REGULAR_EXPRESSION", [])
        if len(patterns) > 1:
            print(f"{test['name']}: more than one pass pattern", file=sys.stderr)
            return 1
        pattern = patterns[0] if patterns else ""
        skip = str(properties.get("SKIP_RETURN_CODE", ""))
        directory = properties.get("WORKING_DIRECTORY", build_dir)
        print(" ".join(["run", abi, shlex.quote(name), shlex.quote(directory),
                        shlex.quote(pattern), shlex.quote(skip), "--"]
                       + [shlex.quote(a) for a in args]))
    print(f"{abi}: on this machine only: {' '.join(host_side)}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
