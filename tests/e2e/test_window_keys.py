"""End-to-end tests of the main window's browser keys, pressed as a user presses them: reload,
zoom (kept across a restart), history, find, print, and keys the page handles itself; and the
spelling marks of the site's text fields."""

import json
import unittest
from pathlib import Path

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

    def test_print_dialog_and_spelling_marks(self):
        with Session() as session:
            session.start_client()
            session.wait_for_page_load()
            window = session.wait_for_window()

            # Ctrl+P opens the system's print dialog over the window; Escape closes it.
            self.press(session, "ctrl+p")
            dialog = session.wait_for_window("Print", timeout=TIMEOUT_S)
            session.xdotool("windowactivate", "--sync", str(dialog.id))
            session.xdotool("key", "Escape")
            wait_for("the print dialog to close",
                     lambda: not any(session.window_info(w) is not None and
                                     session.window_info(w).viewable
                                     for w in session.find_windows("Print")), TIMEOUT_S)

            # The dictionaries wait for someone to type: a client that stays in the tray never
            # holds them.
            maps = Path(f"/proc/{session.client.pid}/maps")
            self.assertNotIn("libhunspell", maps.read_text())

            # A word the dictionaries do not know is underlined in red; known words are not.
            session.eval("""const field = document.createElement("textarea");
                field.id = "e2eSpell"; field.spellcheck = true;
                field.style.cssText = "position:fixed;left:40px;top:80px;width:800px;" +
                    "height:200px;font:40px sans-serif;background:#fff;color:#000;" +
                    "border:0;outline:0;caret-color:transparent;z-index:2147483647";
                document.body.append(field);""")
            for text, marked in (("hello world ", False), ("qwzxv helo ", True)):
                with self.subTest(text):
                    session.eval('const f = document.getElementById("e2eSpell");'
                                 'f.value = ""; f.focus();')
                    self.press(session, "ctrl+a")
                    session.xdotool("type", "--delay", "40", text)
                    area = (window.x + 40, window.y + 80, 800, 200)

                    def red() -> int:
                        pixels = session.screen_pixels(*area)
                        return sum(1 for y in range(pixels.height) for x in range(pixels.width)
                                   if (lambda r, g, b: r > 150 and g < 100 and b < 100)(
                                       *pixels.at(x, y)))
                    if marked:
                        wait_for("the spelling marks", lambda: red() > 20, TIMEOUT_S)
                    else:
                        wait_for("the typed text", lambda: session.eval(
                            'return document.getElementById("e2eSpell").value;') == text,
                            TIMEOUT_S)
                        self.assertEqual(red(), 0)


if __name__ == "__main__":
    unittest.main()
