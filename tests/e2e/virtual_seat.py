#!/usr/bin/python3
"""Gives a headless wlroots compositor's seat (sway's) a keyboard and a pointer, as a real desktop
has.

A headless compositor starts with no input devices: its seat then offers clients no keyboard, so
no window ever receives the keyboard focus and no application can tell whether it has it, and no
pointer, so the compositor's synthesized clicks reach nobody. This helper adds a virtual keyboard
and a virtual pointer through the virtual-keyboard and virtual-pointer protocols, spoken directly
on the socket $WAYLAND_DISPLAY names, and keeps them while it runs.

Once the devices exist it prints {"pid": ...} on stdout; SIGTERM or SIGINT stop it with status 0.
"""

import argparse
import array
import json
import os
import signal
import socket
import struct
import sys
from pathlib import Path
from typing import Callable

# The keymap the virtual keyboard announces: the system's own US layout, compiled by the
# compositor from its XKB data.
KEYMAP = (b'xkb_keymap { xkb_keycodes { include "evdev" }; xkb_types { include "complete" }; '
          b'xkb_compat { include "complete" }; xkb_symbols { include "pc+us+inet(evdev)" }; };\0')
XKB_V1 = 1


class Wire:
    """The Wayland wire protocol, only as far as this helper needs it."""

    def __init__(self, path: str) -> None:
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""

    def new_id(self) -> int:
        self.next_id += 1
        return self.next_id - 1

    def send(self, target: int, opcode: int, payload: bytes, fds: tuple[int, ...] = ()) -> None:
        header = struct.pack("=II", target, ((8 + len(payload)) << 16) | opcode)
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
        self.sock.sendmsg([header + payload], ancillary)

    def read_event(self) -> tuple[int, int, bytes]:
        while True:
            if len(self.buffer) >= 8:
                target, word = struct.unpack_from("=II", self.buffer)
                size = word >> 16
                if len(self.buffer) >= size:
                    body, self.buffer = self.buffer[8:size], self.buffer[size:]
                    return target, word & 0xFFFF, body
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += chunk

    def roundtrip(self, on_event) -> None:
        """Sends wl_display.sync and hands every event before its done to on_event."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("=I", callback))
        while True:
            target, opcode, body = self.read_event()
            if target == callback:
                return
            if target == 1 and opcode == 0:  # wl_display.error
                object_id, code = struct.unpack_from("=II", body)
                message = string(body, 8)[0]
                raise RuntimeError(f"protocol error {code} on object {object_id}: {message}")
            on_event(target, opcode, body)


def string(body: bytes, offset: int) -> tuple[str, int]:
    (length,) = struct.unpack_from("=I", body, offset)
    text = body[offset + 4:offset + 4 + length - 1].decode()
    return text, offset + 4 + (length + 3) // 4 * 4


def pack_string(text: str) -> bytes:
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def connect() -> Wire:
    """A connection to the compositor that $WAYLAND_DISPLAY names."""
    display = os.environ["WAYLAND_DISPLAY"]
    return Wire(display if display.startswith("/") else
                str(Path(os.environ["XDG_RUNTIME_DIR"], display)))


def registry_binder(wire: Wire) -> Callable[[str, int], int]:
    """Reads the compositor's globals; the function returned binds one of them at the version
    asked for (or the compositor's, when lower) and returns the new object's id."""
    registry = wire.new_id()
    wire.send(1, 1, struct.pack("=I", registry))  # wl_display.get_registry
    globals_: dict[str, tuple[int, int]] = {}

    def on_global(target: int, opcode: int, body: bytes) -> None:
        if target == registry and opcode == 0:
            (name,) = struct.unpack_from("=I", body)
            interface, offset = string(body, 4)
            (version,) = struct.unpack_from("=I", body, offset)
            globals_.setdefault(interface, (name, version))

    wire.roundtrip(on_global)

    def bind(interface: str, version: int) -> int:
        if interface not in globals_:
            raise RuntimeError(f"the compositor offers no {interface}")
        name, offered = globals_[interface]
        new = wire.new_id()
        wire.send(registry, 0, struct.pack("=I", name) + pack_string(interface) +
                  struct.pack("=II", min(version, offered), new))
        return new

    return bind


def wlroots_devices() -> Wire:
    wire = connect()
    bind = registry_binder(wire)
    seat = bind("wl_seat", 1)
    keyboards = bind("zwp_virtual_keyboard_manager_v1", 1)
    pointers = bind("zwlr_virtual_pointer_manager_v1", 1)
    keyboard = wire.new_id()
    wire.send(keyboards, 0, struct.pack("=II", seat, keyboard))  # create_virtual_keyboard
    keymap = os.memfd_create("keymap")
    os.write(keymap, KEYMAP)
    wire.send(keyboard, 0, struct.pack("=II", XKB_V1, len(KEYMAP)), fds=(keymap,))  # keymap
    os.close(keymap)
    wire.send(pointers, 0, struct.pack("=II", seat, wire.new_id()))  # create_virtual_pointer
    wire.roundtrip(lambda *_: None)
    return wire


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.parse_args(argv)
    held = wlroots_devices()
    print(json.dumps({"pid": os.getpid()}), flush=True)
    stopped = []
    for stop in (signal.SIGTERM, signal.SIGINT):
        signal.signal(stop, lambda *_: stopped.append(True))
    while not stopped:
        signal.pause()
    del held
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
