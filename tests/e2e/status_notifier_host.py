#!/usr/bin/python3
"""A stand-in StatusNotifier host for end-to-end tests: what a desktop's tray gives the session
bus, so that tray icons register as StatusNotifier items instead of falling back to XEmbed.

Owns org.kde.StatusNotifierWatcher on the session bus ($DBUS_SESSION_BUS_ADDRESS), answers its
interface with a host always registered, and prints one JSON line on stdout for each item that
registers: {"item": the service the item gave, "sender": its unique name}. The first line printed,
once the name is owned, is {"name": ..., "pid": ...}; when the name is taken it exits with status
1. SIGTERM or SIGINT stop it with status 0. Needs GLib's introspection bindings (Debian's
python3-gi), so it runs under the system interpreter.
"""

import json
import os
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg direction="in" type="s" name="service"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg direction="in" type="s" name="service"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered">
      <arg type="s" name="service"/>
    </signal>
    <signal name="StatusNotifierItemUnregistered">
      <arg type="s" name="service"/>
    </signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self) -> None:
        self.items: list[str] = []

    def on_call(self, connection: Gio.DBusConnection, sender: str, path: str, interface: str,
                method: str, parameters: GLib.Variant,
                invocation: Gio.DBusMethodInvocation) -> None:
        (service,) = parameters.unpack()
        if method == "RegisterStatusNotifierItem":
            self.items.append(service)
            print(json.dumps({"item": service, "sender": sender}), flush=True)
            connection.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def on_get(self, connection: Gio.DBusConnection, sender: str, path: str, interface: str,
               name: str) -> GLib.Variant:
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", self.items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]


def main() -> int:
    watcher = Watcher()
    loop = GLib.MainLoop()
    status = 0

    def lost(connection: Gio.DBusConnection, name: str) -> None:
        nonlocal status
        status = 1
        print(f"could not own {name}", file=sys.stderr)
        loop.quit()

    def acquired(connection: Gio.DBusConnection, name: str) -> None:
        print(json.dumps({"name": name, "pid": os.getpid()}), flush=True)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    interface = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0]
    bus.register_object(PATH, interface, watcher.on_call, watcher.on_get, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    for stop in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, stop, loop.quit)
    loop.run()
    return status


if __name__ == "__main__":
    sys.exit(main())
