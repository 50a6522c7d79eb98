#!/usr/bin/python3
"""Drags with the primary button on a headless wlroots compositor (sway), as the user's mouse does:
a virtual pointer (the virtual-pointer protocol, on the socket $WAYLAND_DISPLAY names) moves to a
place of the layout, presses, moves by the given offset in a few steps and releases.

Usage: pointer_drag.py WIDTHxHEIGHT X Y DX DY, the layout's size first. Unlike the compositor's
own synthesized cursor, whose moves reach no interactive move or resize, these are input events.
"""

import argparse
import struct
import sys
import time

from virtual_seat import Wire, connect, registry_binder

BUTTON_LEFT = 0x110
STEPS = 8
STEP_S = 0.05


def virtual_pointer(wire: Wire) -> int:
    bind = registry_binder(wire)
    seat = bind("wl_seat", 1)
    manager = bind("zwlr_virtual_pointer_manager_v1", 1)
    pointer = wire.new_id()
    wire.send(manager, 0, struct.pack("=II", seat, pointer))  # create_virtual_pointer
    wire.roundtrip(lambda *_: None)
    return pointer


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("layout")
    parser.add_argument("coordinates", type=int, nargs=4)
    args = parser.parse_args(argv)
    width, height = (int(n) for n in args.layout.split("x"))
    x, y, dx, dy = args.coordinates
    wire = connect()
    pointer = virtual_pointer(wire)

    def now() -> int:
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move_to(at_x: int, at_y: int) -> None:
        wire.send(pointer, 1, struct.pack("=IIIII", now(), at_x, at_y, width, height))
        wire.send(pointer, 4, b"")  # frame
        wire.roundtrip(lambda *_: None)

    def button(pressed: bool) -> None:
        wire.send(pointer, 2, struct.pack("=III", now(), BUTTON_LEFT, 1 if pressed else 0))
        wire.send(pointer, 4, b"")
        wire.roundtrip(lambda *_: None)

    move_to(x, y)
    time.sleep(0.2)
    button(True)
    time.sleep(0.3)
    for step in range(1, STEPS + 1):
        move_to(x + dx * step // STEPS, y + dy * step // STEPS)
        time.sleep(STEP_S)
    time.sleep(0.2)
    button(False)
    wire.send(pointer, 8, b"")  # destroy
    wire.roundtrip(lambda *_: None)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
