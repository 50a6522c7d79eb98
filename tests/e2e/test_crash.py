"""End-to-end test of recovery: the web processes behind the client's views are killed, and the
site and the hidden player come back by themselves."""

import os
import signal
import unittest
from pathlib import Path

from harness import Session, descendants, wait_for

STATE_TIMEOUT_S = 30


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
    def test_killed_web_processes_bring_the_site_and_the_player_back(self):
        with Session() as session:
            session.start_client()
            session.wait_for_page_load()
            session.navigate(session.service_origin + "/music")
            # The site has a web process of its own; the player shares one with the toasts.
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
            session.eval('document.getElementById("play").click();', page=music["id"])
            wait_for("the reloaded player to play",
                     lambda: (session.eval("return window.qorDemoAudio.last || {};",
                                           page=music["id"]).get("isPlaying")),
                     STATE_TIMEOUT_S, interval=0.2)
            self.assertIsNone(session.client.poll(), "the client keeps running")


if __name__ == "__main__":
    unittest.main()
