"""End-to-end tests of the main window: the real client under Xvfb (and, where the desktop
matters, on headless sway and mutter) against the demo service."""

import re
import subprocess
import time
import unittest

from harness import APP_ID, SERVICE_HOST, USER_AGENT, Session, client_path, wait_for

MAIN_INNER_SIZE = (1320, 860)
MIN_INNER_SIZE = (980, 640)
NO_TRAY_HOST = "no StatusNotifier host is present"
TRAY_HOST_BACK = "a StatusNotifier host is present"
TIMEOUT_S = 30

# Each one must be ignored in favour of the defaults, and never rewritten.
MALFORMED_SETTINGS = {
    "repeated key": b'{\n  "launchAtLogin": true,\n  "launchAtLogin": false,\n'
                    b'  "musicDeviceId": "windows-0f4c5d1e-8a3b-4c2d-9e1f-2a3b4c5d6e7f",\n'
                    b'  "musicDeviceName": "Windows \xc2\xb7 DESK"\n}',
    "not JSON": b"launchAtLogin = true\n[musicDevice]\n",
    "wrong types": b'{"launchAtLogin": "yes", "musicDeviceId": 7, "musicDeviceName": null}',
    "invalid UTF-8": b'{"launchAtLogin": false, "musicDeviceId": "windows-\xff\xfe",'
                     b' "musicDeviceName": "Windows \xb7 DESK"}',
}


def walk(node: dict):
    """A node of sway's tree and every node under it."""
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)


class MainWindowTest(unittest.TestCase):
    def assert_opens_on_site(self, session: Session) -> None:
        report = session.wait_for_page_load()
        window = session.wait_for_window()
        self.assertEqual((window.width, window.height), MAIN_INNER_SIZE)
        self.assertEqual(report["host"], SERVICE_HOST)
        body = report["body"]
        self.assertEqual((body["innerWidth"], body["innerHeight"]), MAIN_INNER_SIZE)
        self.assertEqual(body["userAgent"], USER_AGENT)

    def test_opens_on_service_site_with_its_user_agent(self):
        with Session() as session:
            session.start_client()
            self.assert_opens_on_site(session)

            requests = session.requests()
            root_loads = [r for r in requests if r["method"] == "GET" and r["path"] == "/"]
            self.assertEqual([r["host"] for r in root_loads], [SERVICE_HOST])
            # Every request, not only the document's, carries the replaced user agent.
            self.assertEqual({r["headers"].get("user-agent") for r in requests}, {USER_AGENT})

    def test_close_request_hides_window_and_only_quit_ends_the_client(self):
        with Session() as session:
            # The desktop's tray shows the icon, which brings the window back.
            session.start_status_notifier_host()
            client = session.start_client()
            session.wait_for_page_load()
            window = session.wait_for_window()

            session.close_window(window.id)

            wait_for("the main window to be unmapped",
                     lambda: getattr(session.window_info(window.id), "map_state", None)
                     == "IsUnMapped", timeout=30)
            # A client that quits once its last window is hidden does so right away.
            time.sleep(2)
            self.assertIsNone(client.poll(), "the client exited after a close request")
            info = session.window_info(window.id)
            self.assertIsNotNone(info, "the main window was destroyed instead of hidden")
            self.assertFalse(info.viewable)

            # Only the tray's quit item ends it, with status 0.
            session.tray_menu().click("Выйти")
            wait_for("the client to exit", lambda: client.poll() is not None, timeout=30)
            self.assertEqual(client.returncode, 0)

    def test_without_a_tray_host_closing_minimises_until_a_host_appears(self):
        for desktop in ("x11", "sway", "mutter"):
            with self.subTest(desktop), Session(desktop=desktop) as session:
                client = session.start_client()
                session.wait_for_page_load()
                wait_for("the line about the missing tray host",
                         lambda: NO_TRAY_HOST in session.client_log(), TIMEOUT_S)
                if desktop == "x11":
                    window = session.wait_for_window()
                    session.close_window(window.id)
                    wait_for("the window to be minimised",
                             lambda: "HIDDEN" in session.net_wm_state(window.id), TIMEOUT_S)
                    # Still in the desktop's window list, from which a task bar brings it back.
                    self.assertIn(f"{window.id:#010x}", session._run(["wmctrl", "-l"]).stdout)
                    session.xdotool("windowactivate", str(window.id))
                    session.wait_for_window()
                elif desktop == "sway":
                    session.swaymsg(f"[app_id={APP_ID}] kill")
                    # sway keeps no minimised windows: the window stays where it was.
                    time.sleep(2)
                    self.assertEqual([w["name"] for w in session.sway_windows()], ["QOR CLUB"])
                self.assertIsNone(client.poll())

                if desktop != "mutter":
                    next_item = session.start_status_notifier_host()
                    self.assertTrue(next_item()["item"], "the tray item registered")
                    wait_for("the tray to be back", lambda: TRAY_HOST_BACK in session.client_log(),
                             TIMEOUT_S)
                    if desktop == "x11":
                        session.close_window(window.id)
                        wait_for("the window to be hidden",
                                 lambda: not session.window_info(window.id).viewable, TIMEOUT_S)
                        self.assertNotIn("HIDDEN", session.net_wm_state(window.id))
                    else:
                        session.swaymsg(f"[app_id={APP_ID}] kill")
                        wait_for("the window to be hidden",
                                 lambda: session.sway_windows() == [], TIMEOUT_S)
                log = session.client_log()
                self.assertEqual(log.count(NO_TRAY_HOST), 1, log)
                self.assertNotIn("CRITICAL", log)
                self.assertIsNone(client.poll())

    def test_resizes_from_its_corner_down_to_its_minimum(self):
        for desktop in ("x11", "sway"):
            with self.subTest(desktop), Session(desktop=desktop) as session:
                session.start_client()
                session.wait_for_page_load()

                def size() -> tuple[int, int]:
                    return tuple(session.eval("return [innerWidth, innerHeight];"))

                def corner() -> tuple[int, int]:
                    """The window's bottom-right pixel on the screen."""
                    if desktop == "x11":
                        window = session.wait_for_window()
                        return window.x + window.width - 1, window.y + window.height - 1
                    # The content's rectangle within sway's container of it.
                    node = next(n for n in walk(session.swaymsg("-t", "get_tree"))
                                if n.get("app_id") == APP_ID)
                    content = node["window_rect"]
                    return (node["rect"]["x"] + content["x"] + content["width"] - 1,
                            node["rect"]["y"] + content["y"] + content["height"] - 1)

                if desktop == "sway":
                    # sway tiles its windows; only a floating one is resized by the pointer.
                    session.swaymsg(f"[app_id={APP_ID}] floating enable")
                wait_for("the window's own size", lambda: size() == MAIN_INNER_SIZE, TIMEOUT_S)
                session.drag_at(*corner(), 80, 60)
                grown = wait_for("the window to grow",
                                 lambda: (lambda s: s if s != MAIN_INNER_SIZE else None)(size()),
                                 TIMEOUT_S)
                self.assertAlmostEqual(grown[0], MAIN_INNER_SIZE[0] + 80, delta=6)
                self.assertAlmostEqual(grown[1], MAIN_INNER_SIZE[1] + 60, delta=6)
                session.drag_at(*corner(), -700, -500)
                wait_for("the window at its minimum size", lambda: size() == MIN_INNER_SIZE,
                         TIMEOUT_S)

    def test_a_second_start_brings_the_window_forward_over_the_app_launched_from(self):
        for desktop in ("x11", "sway"):
            with self.subTest(desktop), Session(desktop=desktop) as session:
                # The protocol's requests in the log: which token the window is activated with.
                session.start_client(env={"WAYLAND_DEBUG": "client"} if desktop == "sway" else {})
                session.wait_for_page_load()
                launch_id = session.launch_from_other_app()
                variable = "DESKTOP_STARTUP_ID" if desktop == "x11" else "XDG_ACTIVATION_TOKEN"
                second = subprocess.run([str(client_path()), "qorclub:?page=forward"],
                                        env={**session.client_env(), variable: launch_id},
                                        capture_output=True, timeout=60)
                self.assertEqual(second.returncode, 0)
                session.wait_for_page_load("/?page=forward")
                if desktop == "x11":
                    window = session.wait_for_window()
                    wait_for("the main window to be the active one", lambda: session._run(
                        ["xdotool", "getactivewindow"]).stdout.strip() == str(window.id),
                        TIMEOUT_S)
                    continue
                # The window asks with the launch's token; sway 1.7, whatever the token, marks it
                # urgent unless told to focus it (focus_on_window_activation).
                wait_for("the window's activation with the launch's token", lambda: re.search(
                    r"xdg_activation_v1@\d+\.activate\(\"" + re.escape(launch_id) + '"',
                    session.client_log()), TIMEOUT_S)
                wait_for("the main window to ask for attention", lambda: any(
                    w["urgent"] or w["focused"] for w in session.sway_windows()
                    if w["app_id"] == APP_ID), TIMEOUT_S)

    def test_malformed_settings_file_is_ignored_and_left_untouched(self):
        for name, content in MALFORMED_SETTINGS.items():
            with self.subTest(name), Session() as session:
                session.data_dir.mkdir(parents=True)
                settings = session.data_dir / "settings.json"
                settings.write_bytes(content)

                session.start_client()
                self.assert_opens_on_site(session)
                self.assertEqual(settings.read_bytes(), content)

                session.stop_client()
                self.assertEqual(settings.read_bytes(), content, "rewritten at exit")


if __name__ == "__main__":
    unittest.main()
