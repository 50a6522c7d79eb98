"""Reads the client's windows as assistive technology does, over the session's accessibility bus.

Run with the system's interpreter (it needs GLib's introspection bindings for AT-SPI):
    accessible_tree.py APP_NAME            prints the application's nodes as JSON lines
    accessible_tree.py APP_NAME --press N  runs the default action of the first push button or menu
                                           item named N

Each printed node is {"depth", "role", "name", "text"}. Exits 2 when the application is not on the
bus or has no such button.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Pages can be deep; the client's own are not.
MAX_DEPTH = 40


def application(name: str):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def nodes(node, depth: int = 0):
    try:
        role, name = node.get_role_name(), node.get_name() or ""
        text = Atspi.Text.get_text(node, 0, -1) or "" if "Text" in node.get_interfaces() else ""
    except GLib.Error:
        return
    yield depth, node, {"depth": depth, "role": role, "name": name, "text": text}
    if depth < MAX_DEPTH:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from nodes(child, depth + 1)


def main() -> int:
    app = application(sys.argv[1])
    if app is None:
        return 2
    if len(sys.argv) == 4 and sys.argv[2] == "--press":
        for _, node, info in nodes(app):
            if info["role"] in ("push button", "menu item") and info["name"] == sys.argv[3]:
                Atspi.Action.do_action(node, 0)
                return 0
        return 2
    for _, _, info in nodes(app):
        print(json.dumps(info, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
