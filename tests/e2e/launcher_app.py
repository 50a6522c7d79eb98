#!/usr/bin/python3
"""A stand-in for an application the user launches the client from, such as a browser opening a
qorclub: link: a plain window titled "Launcher" that takes the keyboard focus and then makes the
launch's startup notification id as a desktop's launch context does (on X11 an id carrying the X
server's time of the launch, on Wayland an xdg-activation token asked for with its focused
window).

Prints one JSON line on stdout once its window has the focus: {"id": the id}. Runs until SIGTERM.
Needs GTK 3's introspection bindings (Debian's python3-gi, gir1.2-gtk-3.0), so it runs under the
system interpreter.
"""

import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

TITLE = "Launcher"


def launch_id(window: Gtk.Window) -> str:
    """The startup notification id of a launch of the client from window, now."""
    context = window.get_display().get_app_launch_context()
    if type(window.get_display()).__name__ == "X11Display":
        gi.require_version("GdkX11", "3.0")
        from gi.repository import GdkX11
        # The time of the user's click that launches, as the launching application would pass.
        context.set_timestamp(GdkX11.x11_get_server_time(window.get_window()))
    app = Gio.AppInfo.create_from_commandline(
        "qor-club-desktop", "QOR CLUB", Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
    return context.get_startup_notify_id(app, [])


def main() -> int:
    window = Gtk.Window(title=TITLE)
    window.set_default_size(480, 320)
    announced = False

    def focused(*_) -> bool:
        nonlocal announced
        if not announced:
            announced = True
            print(json.dumps({"id": launch_id(window)}), flush=True)
        return False

    window.connect("focus-in-event", focused)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    window.present()
    Gdk.notify_startup_complete()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
