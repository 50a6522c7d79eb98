"""End-to-end tests of the main window: the real client under Xvfb against the demo service."""

import time
import unittest

from harness import SERVICE_HOST, USER_AGENT, Session, wait_for

MAIN_INNER_SIZE = (1320, 860)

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
