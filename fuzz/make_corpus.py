#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (fuzz/corpus/): short call sequences that
reach every function, every frame kind and every way a write fails. The
format is described at the top of module_fuzzer.cpp."""
import pathlib
import struct

# Operations.
ADDRESS, SPEED, PRESET_GO, PRESET_CLEAR, PRESET_SET, AUX, TOUR, SCAN, MENU = range(9)
MOVE, MOVE_STOP, CONTROL, CONTROL_STOP, FIXED, DELAY, FAIL = 9, 11, 12, 14, 15, 16, 17
# Argument tags: indices into INTERESTING.
INT_MIN, M256, M1, V0, V1, V2, V3, V4, V7, V8, V9, V10, V11, V55, V91, V100, V101, V254, \
    V255, V256, STOP, TOUR_STOP, V3FF, INT_MAX = range(24)
# Write errors, by index.
EIO, EINTR, EAGAIN, EPIPE, ENOSPC, RETURNS_0 = range(6)


def raw(value):
    return [0x80] + list(struct.pack("<i", value))


def bind(port=V0, address=V1):  # port tag: 0 -> A, 1 -> B, 2 -> a closed descriptor
    return [ADDRESS, port, address]


SEEDS = {
    "every_call": bind() + [SPEED, V55, MOVE, V4, CONTROL] + raw(0x10) + [MOVE_STOP, CONTROL_STOP,
        TOUR, MOVE, V0, MOVE, TOUR_STOP, PRESET_GO, V255, PRESET_CLEAR, V0, PRESET_SET, V254,
        AUX, V254, V4, AUX, V0, V0, SCAN, MENU, V1, MENU, V2, MENU, V3, MENU, V4,
        FIXED, 3, V1, DELAY, V100, 0],
    "zoom_rides_on_movement": bind() + [SPEED, V91, MOVE, V9, CONTROL] + raw(0x20) + [MOVE, V101,
        CONTROL] + raw(0x3F0) + [CONTROL, V0, MOVE, STOP, CONTROL_STOP, MOVE, V256],
    "unbound": [PRESET_GO, V1, TOUR, SCAN, MENU, V1, MENU, V7, MOVE, V4, MOVE_STOP, CONTROL, V0,
        CONTROL_STOP, AUX, V1, V1, SPEED, V101, ADDRESS, M1, V1, ADDRESS, V0, V0, ADDRESS, V0,
        V101, MOVE, V0] + bind() + [MOVE, V0],
    "failed_writes": bind() + [FAIL, 3, EIO, 0, MOVE, V4, FAIL, 9, EIO, 0, CONTROL] + raw(0x3F0)
        + [TOUR, FAIL, 7, EPIPE, 0, MOVE, TOUR_STOP, FAIL, 0, ENOSPC, 2, MOVE, V0,
        FAIL, 6, EAGAIN, 0, PRESET_SET, V3, FAIL, 2, RETURNS_0, 2, MOVE, V4],
    "interrupted_writes": bind() + [FAIL, 0, EINTR, 2, PRESET_GO, V7, FAIL, 6, EINTR, 0,
        MOVE, V8, FAIL, 13, EINTR, 1, CONTROL] + raw(0x250),
    "rebinding": bind() + [TOUR, CONTROL] + raw(0x20) + bind(V1, V100) + [MOVE, V1, MOVE, V0]
        + bind(V2, V55) + [MOVE, V4, PRESET_GO, V9, MOVE, TOUR_STOP] + bind(V3, V1) + [MOVE, V0],
    "extremes": bind() + [MOVE, INT_MIN, MOVE, INT_MAX, MOVE, M1, CONTROL, INT_MAX, CONTROL,
        INT_MIN, CONTROL, M1, PRESET_GO, INT_MAX, PRESET_SET, INT_MIN, AUX, INT_MAX, INT_MIN,
        AUX, M1, M1, MENU, INT_MAX, SPEED, INT_MIN, SPEED, INT_MAX, SPEED, M256,
        MOVE] + raw(0x404) + [MOVE] + raw(0x80B),
    "description_and_delays": [FIXED, 0, V0, FIXED, 3, M1, FIXED, 0xFF, INT_MAX, FIXED, 0x26,
        INT_MIN, DELAY, INT_MAX, 0, DELAY, M1, 1, DELAY, V0, 1, DELAY, INT_MIN, 0],
}

corpus = pathlib.Path(__file__).resolve().parent / "corpus"
corpus.mkdir(exist_ok=True)
for name, seed in SEEDS.items():
    (corpus / name).write_bytes(bytes(seed))
