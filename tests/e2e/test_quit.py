"""End-to-end test of quitting: the signed-in client, its live connection open, quits through the
tray's quit item with status 0 and nothing in its log from the sanitizers, with and without a
StatusNotifier host on the session bus (without one the tray falls back to an XEmbed icon). In the
sanitizer run the client is built with AddressSanitizer, so freed memory touched at start, while
running or during teardown fails the test."""

import json
import time
import unittest

from harness import Session, wait_for

TOKEN = "e2e-quit-token"
TIMEOUT_S = 60
# Once its menu is on the bus, the tray gives up waiting for a host and falls back within
# moments (about 0.5 s here).
FALLBACK_S = 3
# Leak checking stays off: GTK, fontconfig and the web engine keep one-time allocations until
# exit, which says nothing about the client. Every other finding ends the client with status 1.
SANITIZER_ENV = {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0",
                 "UBSAN_OPTIONS": "print_stacktrace=1"}
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer")


class QuitTest(unittest.TestCase):
    def test_signed_in_client_quits_cleanly_from_the_tray(self):
        for with_host in (True, False):
            with self.subTest(status_notifier_host=with_host), Session() as session:
                next_item = session.start_status_notifier_host() if with_host else None
                session.data_dir.mkdir(parents=True)
                (session.data_dir / "session.json").write_text(json.dumps({"token": TOKEN}))
                client = session.start_client(env=SANITIZER_ENV)
                session.wait_for_page_load()
                session.wait_for_live_client()
                if next_item is not None:
                    self.assertTrue(next_item()["item"], "the tray item registered with the host")
                menu = session.tray_menu()
                # Past the moment the tray falls back to an XEmbed icon when no host answers.
                time.sleep(FALLBACK_S)
                self.assertIsNone(client.poll(), session.client_log()[-4000:])
                menu.click("Выйти")
                wait_for("the client to exit", lambda: client.poll() is not None, TIMEOUT_S)
                log = session.client_log()
                self.assertEqual([r for r in SANITIZER_REPORTS if r in log], [], log[-4000:])
                self.assertEqual(client.returncode, 0, log[-4000:])


if __name__ == "__main__":
    unittest.main()
