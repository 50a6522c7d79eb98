#!/usr/bin/python3
"""A stand-in for an application the user launches the client from, such as a browser opening a
qorclub: link: a plain window titled "Launcher" which, for each click of the user in it, makes the
launch's startup notification id as a desktop's launch context does (on X11 an id carrying the
click's time, on Wayland an xdg-activation token asked for with the click and its focused window).

Prints {"pid": ...} on stdout once its window is on screen, then {"id": the id} for each click.
Runs until SIGTERM.
Needs GTK 3's introspection bindings (Debian's python3-gi, gir1.2-gtk-3.0), so it runs under the
system interpreter.
"""

import json
import os
import signal
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

TITLE = "Launcher"


def launch_id(window: Gtk.Window, time: int) -> str:
    """The startup notification id of a launch of the client from window by the user's click at
    time."""
    context = window.get_display().get_app_launch_context()
    context.set_timestamp(time)
    app = Gio.AppInfo.create_from_commandline(
        "qor-club-desktop", "QOR CLUB", Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
    return context.get_startup_notify_id(app, [])


def main() -> int:
    window = Gtk.Window(title=TITLE)
    window.set_default_size(480, 320)
    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)

    def clicked(_window, event) -> bool:
        print(json.dumps({"id": launch_id(window, event.time)}), flush=True)
        return False

    window.connect("button-press-event", clicked)
    for stop in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, stop, Gtk.main_quit)
    mapped = []

    def on_map(*_) -> bool:
        if not mapped:
            mapped.append(True)
            print(json.dumps({"pid": os.getpid()}), flush=True)
        return False

    window.connect("map-event", on_map)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
