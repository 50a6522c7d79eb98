"""End-to-end tests of the main window's browser keys, pressed as a user presses them: reload,
zoom (kept across a restart), history, find, and keys the page handles itself."""

import json
import unittest

from harness import Session, wait_for

MAIN_WIDTH = 1320
TIMEOUT_S = 30


class WindowKeysTest(unittest.TestCase):
    def press(self, session: Session, *keys: str) -> None:
        window = session.wait_for_window()
        session.xdotool("windowactivate", "--sync", str(window.id))
        session.xdotool("key", "--clearmodifiers", *keys)

    def new_load(self, session: Session, href: str, known: set[str]) -> dict:
        return session.wait_for_driver_page(href, not_in=known, timeout=TIMEOUT_S)

    def known(self, session: Session) -> set[str]:
        return {p["id"] for p in session.driver_pages()}

    def href(self, session: Session) -> str | None:
        """The current page's address, or None while it is being replaced."""
        try:
            return session.eval("return location.href;", timeout=5)
        except AssertionError:
            return None

    def inner_width(self, session: Session) -> int:
        return session.eval("return window.innerWidth;")

    def test_reload_zoom_and_history_keys(self):
        with Session(accessibility=True) as session:
            session.start_client()
            session.wait_for_page_load()
            root = session.service_origin + "/"

            known = self.known(session)
            self.press(session, "F5")
            self.new_load(session, root, known)
            known = self.known(session)
            self.press(session, "ctrl+shift+r")
            self.new_load(session, root, known)

            # A key the page handles itself stays the page's.
            session.eval("""document.addEventListener("keydown", (e) => {
                if (e.key === "F5") { e.preventDefault(); window.e2eF5 = (window.e2eF5 || 0) + 1; }
            });""")
            known = self.known(session)
            self.press(session, "F5")
            wait_for("the page's own F5", lambda: session.eval("return window.e2eF5 || 0;") == 1,
                     TIMEOUT_S)
            self.assertEqual(self.known(session) - known, set(), "F5 reloaded a page that took it")

            self.press(session, "ctrl+plus")
            wait_for("110 % zoom", lambda: self.inner_width(session) == round(MAIN_WIDTH / 1.1),
                     TIMEOUT_S)
            self.press(session, "ctrl+equal")
            wait_for("125 % zoom", lambda: self.inner_width(session) == round(MAIN_WIDTH / 1.25),
                     TIMEOUT_S)
            self.press(session, "ctrl+minus")
            wait_for("back to 110 %", lambda: self.inner_width(session) == round(MAIN_WIDTH / 1.1),
                     TIMEOUT_S)
            self.assertEqual(json.loads((session.data_dir / "zoom.json").read_text()),
                             {"zoomLevel": 1.1})

            # Find: the bar counts the page's matches.
            session.eval("""const p = document.createElement("p");
                p.textContent = "qorfind one, qorfind two, qorfind three";
                document.body.append(p);""")
            self.press(session, "ctrl+f")
            session.xdotool("type", "--delay", "50", "qorfind")
            wait_for("the find bar's count",
                     lambda: any(n["name"] == "3 совпадения" or n["text"] == "3 совпадения"
                                 for n in session.accessible_nodes()), TIMEOUT_S)
            session.xdotool("key", "Escape")

            news = session.navigate(session.service_origin + "/signin")
            self.press(session, "alt+Left")
            wait_for("back to the root page", lambda: self.href(session) == root, TIMEOUT_S)
            self.press(session, "alt+Right")
            wait_for("forward again", lambda: self.href(session) == news["href"], TIMEOUT_S)

            # The zoom comes back with the next start.
            session.stop_client()
            session.reset()
            session.start_client()
            report = session.wait_for_page_load()
            self.assertEqual(report["body"]["innerWidth"], round(MAIN_WIDTH / 1.1))


if __name__ == "__main__":
    unittest.main()
