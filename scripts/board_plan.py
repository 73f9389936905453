#!/usr/bin/env python3
"""Turns one ARM build's ctest list into what the board runs.

Every test that ctest runs under the emulator is a program the board can
run directly: its command without the emulator, its working directory, the
pattern its output must match and its skip code. The per-case entries of a
GoogleTest program become one run of the whole program. Tests that ctest
runs on this machine (scripts using its readelf, compilers, pkg-config or
tmux) stay here; they are listed on standard error.

The board holds the checkout's builds at one fixed path (BOARD_DIR), whatever
the checkout's path here: paths under SOURCE_DIR in the commands and working
directories are rewritten to BOARD_DIR. (The programs' own compiled-in paths
reach the same files through a link the board makes from SOURCE_DIR.)

Usage: board_plan.py BUILD_DIR ABI EMULATOR SOURCE_DIR BOARD_DIR > plan.sh
The output is busybox sh: one `run ABI NAME DIR PATTERN SKIP_CODE -- ARGS`
line per program.
"""

import json
import re
import shlex
import subprocess
import sys


def on_board(text: str, source_dir: str, board_dir: str) -> str:
    """`text` with a leading SOURCE_DIR (or one after an option's `=`) as
    BOARD_DIR."""
    source = source_dir.rstrip("/")
    pattern = re.compile(r"(^|=)" + re.escape(source) + r"(?=/|$)")
    return pattern.sub(lambda m: m.group(1) + board_dir, text)


def plan(listing: dict, build_dir: str, abi: str, emulator: str, source_dir: str,
         board_dir: str) -> tuple[list[str], list[str]]:
    """The plan's lines and the names of the tests that stay on this
    machine; ValueError for a test the board cannot judge."""
    seen = set()
    lines = []
    host_side = []
    for test in listing["tests"]:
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
            raise ValueError(f"{test['name']}: more than one pass pattern")
        pattern = patterns[0] if patterns else ""
        skip = str(properties.get("SKIP_RETURN_CODE", ""))
        directory = on_board(properties.get("WORKING_DIRECTORY", build_dir), source_dir,
                             board_dir)
        args = [on_board(a, source_dir, board_dir) for a in args]
        lines.append(" ".join(["run", abi, shlex.quote(name), shlex.quote(directory),
                               shlex.quote(pattern), shlex.quote(skip), "--"]
                              + [shlex.quote(a) for a in args]))
    return lines, host_side


def main() -> int:
    if len(sys.argv) != 6:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    build_dir, abi, emulator, source_dir, board_dir = sys.argv[1:6]
    listing = subprocess.run(
        ["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
        check=True, capture_output=True, text=True).stdout
    try:
        lines, host_side = plan(json.loads(listing), build_dir, abi, emulator, source_dir,
                                board_dir)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 1
    for line in lines:
        print(line)
    print(f"{abi}: on this machine only: {' '.join(host_side)}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
