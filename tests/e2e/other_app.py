#!/usr/bin/python3
"""Another application for end-to-end tests: a small GTK window with a text field, the app the
user is typing in while the client works in the background.

It opens one window titled by --title (default "Other app") on the display GTK finds in the
environment (X11 or Wayland, natively), and appends one JSON line to the record file for each
change of its keyboard focus and of its activation by the window manager or compositor:
  {"t_ms", "event": "focus-in" | "focus-out" | "activated" | "deactivated"}
A seat without a keyboard (a headless compositor's) gives no window the keyboard focus: there only
the activation changes.
t_ms is milliseconds of CLOCK_MONOTONIC, comparable with other processes' monotonic clocks.
Once its window is on screen it prints {"pid": ...} on stdout. SIGTERM or SIGINT stop it with
status 0. Needs GTK's introspection bindings (Debian's python3-gi, gir1.2-gtk-3.0), so it runs
under the system interpreter.
"""

import argparse
import json
import os
import signal
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("record", help="JSON-lines file the focus changes are appended to")
    parser.add_argument("--title", default="Other app")
    args = parser.parse_args(argv)

    record = open(args.record, "a", encoding="utf-8")

    def write(event: str) -> None:
        record.write(json.dumps({"t_ms": round(time.monotonic() * 1000, 3), "event": event}) + "\n")
        record.flush()

    window = Gtk.Window(title=args.title)
    window.set_default_size(480, 320)
    entry = Gtk.Entry()
    window.add(entry)
    window.connect("focus-in-event", lambda *_: write("focus-in") or False)
    window.connect("focus-out-event", lambda *_: write("focus-out") or False)

    def on_state(_window, event) -> bool:
        if event.changed_mask & Gdk.WindowState.FOCUSED:
            write("activated" if event.new_window_state & Gdk.WindowState.FOCUSED
                  else "deactivated")
        return False
    window.connect("window-state-event", on_state)
    window.connect("map-event",
                   lambda *_: print(json.dumps({"pid": os.getpid()}), flush=True) or False)
    window.connect("destroy", lambda *_: Gtk.main_quit())
    for stop in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, stop, Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
