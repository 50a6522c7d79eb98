#!/usr/bin/python3
"""A stand-in notification server for end-to-end tests.

Owns org.freedesktop.Notifications on the session bus ($DBUS_SESSION_BUS_ADDRESS), answers the
freedesktop notification interface (Notify, CloseNotification, GetCapabilities,
GetServerInformation) and appends one JSON line per call to the record file:
  {"t_ms", "method", "sender", ...the call's arguments}
A Notify line holds "app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints"
(byte arrays written as {"bytes": length}), "expire_timeout" and the "id" it answered;
CloseNotification holds "id", and emits NotificationClosed(id, 3) for a notification it gave out.
The tests click a notification through InvokeAction on club.qor.e2e.NotificationRecorder.
t_ms is milliseconds of CLOCK_MONOTONIC, comparable with other processes' monotonic clocks.

With --gtk it owns org.gtk.Notifications instead, the service a desktop shell offers to
GNotification, and records AddNotification ("app_id", "id" and the serialised "notification":
title, body, priority…) and RemoveNotification ("app_id", "id").

Once the name is owned it prints {"name": ..., "pid": ...} on stdout; when the name is taken it
exits with status 1. SIGTERM or SIGINT stop it with status 0. Needs GLib's introspection bindings
(Debian's python3-gi), so it runs under the system interpreter.
"""

import argparse
import json
import os
import signal
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="CloseNotification">
      <arg direction="in" type="u" name="id"/>
    </method>
    <method name="GetCapabilities">
      <arg direction="out" type="as" name="capabilities"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
</node>
"""
# The tests' handle on the stand-in: InvokeAction(id, action_key) emits ActionInvoked from the
# server's own connection, as a server does when the user clicks a notification ("default").
CONTROL_INTROSPECTION = """
<node>
  <interface name="club.qor.e2e.NotificationRecorder">
    <method name="InvokeAction">
      <arg direction="in" type="u" name="id"/>
      <arg direction="in" type="s" name="action_key"/>
    </method>
  </interface>
</node>
"""
GTK_NAME = "org.gtk.Notifications"
GTK_PATH = "/org/gtk/Notifications"
GTK_INTROSPECTION = """
<node>
  <interface name="org.gtk.Notifications">
    <method name="AddNotification">
      <arg direction="in" type="s" name="app_id"/>
      <arg direction="in" type="s" name="id"/>
      <arg direction="in" type="a{sv}" name="notification"/>
    </method>
    <method name="RemoveNotification">
      <arg direction="in" type="s" name="app_id"/>
      <arg direction="in" type="s" name="id"/>
    </method>
  </interface>
</node>
"""
NOTIFY_ARGS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
               "expire_timeout")
SERVER_INFORMATION = ("qor-e2e-notifications", "QOR CLUB tests", "1.0", "1.2")
# NotificationClosed reason: closed by a call to CloseNotification.
CLOSED_BY_CALL = 3


def to_json(value: GLib.Variant) -> object:
    kind = value.get_type_string()
    if kind == "v":
        return to_json(value.get_variant())
    if kind == "ay":
        return {"bytes": value.n_children()}
    if kind.startswith("a{"):
        entries = (value.get_child_value(i) for i in range(value.n_children()))
        return {str(to_json(e.get_child_value(0))): to_json(e.get_child_value(1))
                for e in entries}
    if value.is_container():
        return [to_json(value.get_child_value(i)) for i in range(value.n_children())]
    return value.unpack()


class Recorder:
    def __init__(self, record_path: str, capabilities: list[str]) -> None:
        self.record = open(record_path, "a", encoding="utf-8")
        self.capabilities = capabilities
        self.next_id = 1
        self.open_ids: set[int] = set()

    def write(self, method: str, sender: str, fields: dict) -> None:
        line = {"t_ms": round(time.monotonic() * 1000, 3), "method": method, "sender": sender,
                **fields}
        self.record.write(json.dumps(line, ensure_ascii=False) + "\n")
        self.record.flush()

    def on_call(self, connection: Gio.DBusConnection, sender: str, path: str, interface: str,
                method: str, parameters: GLib.Variant,
                invocation: Gio.DBusMethodInvocation) -> None:
        if method == "Notify":
            fields = {name: to_json(parameters.get_child_value(i))
                      for i, name in enumerate(NOTIFY_ARGS)}
            notification_id = fields["replaces_id"] or self.next_id
            if not fields["replaces_id"]:
                self.next_id += 1
            self.open_ids.add(notification_id)
            self.write(method, sender, {**fields, "id": notification_id})
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif method == "CloseNotification":
            (notification_id,) = parameters.unpack()
            self.write(method, sender, {"id": notification_id})
            if notification_id in self.open_ids:
                self.open_ids.discard(notification_id)
                connection.emit_signal(None, PATH, NAME, "NotificationClosed",
                                       GLib.Variant("(uu)", (notification_id, CLOSED_BY_CALL)))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            self.write(method, sender, {})
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            self.write(method, sender, {})
            invocation.return_value(GLib.Variant("(ssss)", SERVER_INFORMATION))

    def on_control_call(self, connection: Gio.DBusConnection, sender: str, path: str,
                        interface: str, method: str, parameters: GLib.Variant,
                        invocation: Gio.DBusMethodInvocation) -> None:
        connection.emit_signal(None, PATH, NAME, "ActionInvoked", parameters)
        invocation.return_value(None)

    def on_gtk_call(self, connection: Gio.DBusConnection, sender: str, path: str,
                    interface: str, method: str, parameters: GLib.Variant,
                    invocation: Gio.DBusMethodInvocation) -> None:
        names = ["app_id", "id"]
        if method == "AddNotification":
            names.append("notification")
        self.write(method, sender, {name: to_json(parameters.get_child_value(i))
                                    for i, name in enumerate(names)})
        invocation.return_value(None)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("record", help="JSON-lines file the calls are appended to")
    parser.add_argument("--capabilities", default="actions,body,body-markup",
                        help="comma-separated answer of GetCapabilities")
    parser.add_argument("--gtk", action="store_true",
                        help="own org.gtk.Notifications instead of the freedesktop name")
    args = parser.parse_args(argv)

    recorder = Recorder(args.record, [c for c in args.capabilities.split(",") if c])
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
    if args.gtk:
        name, path, xml, on_call = GTK_NAME, GTK_PATH, GTK_INTROSPECTION, recorder.on_gtk_call
    else:
        name, path, xml, on_call = NAME, PATH, INTROSPECTION, recorder.on_call
    interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    bus.register_object(path, interface, on_call, None, None)
    if not args.gtk:
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL_INTROSPECTION).interfaces[0]
        bus.register_object(PATH, control, recorder.on_control_call, None, None)
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    for stop in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, stop, loop.quit)
    loop.run()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
