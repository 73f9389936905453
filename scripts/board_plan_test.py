#!/usr/bin/env python3
"""The board's plan from any checkout: whatever the checkout's path here
(under /tmp, which the board mounts a tmpfs over; with spaces), every
program, argument and working directory of the plan names the builds at
/opt/checkout, and the board's shell reads each line back as the same words.
Paths outside the checkout stay as they are; tests that run on this machine
stay out of the plan."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_plan  # noqa: E402

EMULATOR = "/usr/bin/qemu-arm"
BOARD = "/opt/checkout"


def emulated(source, program, *args, directory=None, **properties):
    build = f"{source}/build/armhf"
    props = [{"name": "WORKING_DIRECTORY", "value": directory or f"{build}/tests"}]
    props += [{"name": k, "value": v} for k, v in properties.items()]
    return {"name": program.rsplit("/", 1)[-1],
            "command": [EMULATOR, "-L", f"{source}/build/sysroot-armhf", program, *args],
            "properties": props}


def listing(source):
    build = f"{source}/build/armhf"
    return {"tests": [
        # Two cases of one GoogleTest program: one run of the whole program.
        emulated(source, f"{build}/tests/vazedada_tests", "--gtest_filter=Motion.Pan"),
        emulated(source, f"{build}/tests/vazedada_tests", "--gtest_filter=Motion.Tilt"),
        emulated(source, f"{build}/tools/ptzctl", f"--module={build}/vazedada.so",
                 "--port", "/dev/ttyAMA1", f"{source}-other/demo.ptz",
                 directory=build, PASS_REGULAR_EXPRESSION=["sent: (move|zoom)"],
                 SKIP_RETURN_CODE=77),
        {"name": "tools.interactive_tmux",
         "command": ["bash", f"{source}/tools/tests/interactive_tmux.sh", f"{build}/ptzctl"]},
    ]}


def words_on_board(line):
    """The words the board's shell gives `run` for one plan line."""
    script = 'run() { printf "%s\\n" "$@"; }\n' + line + "\n"
    out = subprocess.run(["sh", "-c", script], check=True, capture_output=True,
                         text=True).stdout
    return out.split("\n")[:-1]


class BoardPlan(unittest.TestCase):
    CHECKOUTS = ["/work/vazedada", "/tmp/co/vazedada", "/tmp/co test/vaze dada", "/tmp/x/"]

    def test_the_plan_names_the_board_paths(self):
        for source in self.CHECKOUTS:
            with self.subTest(source=source):
                checkout = source.rstrip("/")
                build = f"{checkout}/build/armhf"
                lines, host_side = board_plan.plan(listing(checkout), build, "armhf",
                                                   EMULATOR, source, BOARD)
                self.assertEqual(host_side, ["tools.interactive_tmux"])
                self.assertEqual([words_on_board(line) for line in lines], [
                    ["armhf", "vazedada_tests", f"{BOARD}/build/armhf/tests", "", "", "--",
                     f"{BOARD}/build/armhf/tests/vazedada_tests", "--gtest_brief=1"],
                    ["armhf", "ptzctl", f"{BOARD}/build/armhf", "sent: (move|zoom)", "77", "--",
                     f"{BOARD}/build/armhf/tools/ptzctl",
                     f"--module={BOARD}/build/armhf/vazedada.so", "--port", "/dev/ttyAMA1",
                     f"{checkout}-other/demo.ptz"],
                ])

    def test_two_pass_patterns_are_refused(self):
        source = "/tmp/co test"
        test = emulated(source, f"{source}/build/armhf/t",
                        PASS_REGULAR_EXPRESSION=["a", "b"])
        with self.assertRaises(ValueError):
            board_plan.plan({"tests": [test]}, f"{source}/build/armhf", "armhf", EMULATOR,
                            source, BOARD)


if __name__ == "__main__":
    unittest.main()
