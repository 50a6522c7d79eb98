"""End-to-end test of recovery: the web processes behind the client's views are killed, and the
site and the hidden player come back by themselves, or, once the client stopped reloading a view
that keeps crashing, when the user opens it."""

import os
import signal
import time
import unittest
from pathlib import Path

from harness import Session, descendants, wait_for

STATE_TIMEOUT_S = 30
# The client reloads a crashed view after 1, 2, 4, 8 and 16 s and stops at the sixth crash of a
# minute; the sixth crash must land inside the first's minute.
QUICK_RELOADS = 5
CRASH_WINDOW_S = 60


def web_processes(session: Session) -> list[int]:
    found = []
    for pid in descendants(session.client.pid):
        try:
            command = Path(f"/proc/{pid}/cmdline").read_bytes()
        except OSError:
            continue
        if b"WebKitWebProcess" in command:
            found.append(pid)
    return found


class WebProcessCrashTest(unittest.TestCase):
    @staticmethod
    def play(session: Session, music: dict, what: str) -> None:
        session.eval('document.getElementById("play").click();', page=music["id"])
        wait_for(what, lambda: (session.eval("return window.qorDemoAudio.last || {};",
                                             page=music["id"]).get("isPlaying")),
                 STATE_TIMEOUT_S, interval=0.2)

    def test_killed_web_processes_bring_the_site_and_the_player_back(self):
        with Session() as session:
            session.start_client()
            session.wait_for_page_load()
            music = session.navigate(session.service_origin + "/music")
            # The site has a web process of its own; the player, made for the music, shares one
            # with the toasts.
            self.play(session, music, "the player to play")
            killed = wait_for("both web processes",
                              lambda: (lambda p: p if len(p) == 2 else None)(web_processes(session)),
                              STATE_TIMEOUT_S)
            before = {page["id"] for page in session.driver_pages()}
            for pid in killed:
                os.kill(pid, signal.SIGKILL)

            music = session.wait_for_driver_page(session.service_origin + "/music", not_in=before)
            wait_for("new web processes",
                     lambda: (lambda p: len(p) == 2 and not set(p) & set(killed))(
                         web_processes(session)), STATE_TIMEOUT_S)
            self.assertTrue(session.eval("return typeof window.QORDesktop === 'object';",
                                         page=music["id"]))
            self.play(session, music, "the reloaded player to play")
            self.assertIsNone(session.client.poll(), "the client keeps running")

    def test_a_view_that_stopped_reloading_comes_back_when_the_tray_opens_it(self):
        with Session() as session:
            session.start_client()
            session.wait_for_page_load()
            home = session.service_origin + "/"
            menu = session.tray_menu()
            seen = {page["id"] for page in session.driver_pages()}
            first_crash = time.monotonic()
            for crash in range(QUICK_RELOADS + 1):
                for pid in web_processes(session):
                    os.kill(pid, signal.SIGKILL)
                if crash < QUICK_RELOADS:
                    seen.add(session.wait_for_driver_page(home, not_in=seen)["id"])
            self.assertLess(time.monotonic() - first_crash, CRASH_WINDOW_S,
                            "six crashes within a minute")
            time.sleep(3)
            self.assertFalse([p for p in session.driver_pages() if p["id"] not in seen],
                             "after the sixth crash the site stays down")

            menu.click("Открыть QOR CLUB")
            page = session.wait_for_driver_page(home, not_in=seen, timeout=STATE_TIMEOUT_S)
            self.assertTrue(session.eval("return typeof window.QORDesktop === 'object';",
                                         page=page["id"]))


if __name__ == "__main__":
    unittest.main()
