"""End-to-end tests of the page bridge, the session commands, the title bar and the invoke
transport's refusals: the real client under Xvfb against the demo service, driven through the
demo site's own pages."""

import json
import stat
import subprocess
import time
import unittest
from pathlib import Path

from harness import Session, client_path, wait_for

SAVED_TOKEN = "saved-token-e2e"
TITLEBAR_HEIGHT = 30
MAIN_INNER_SIZE = (1320, 860)
SCREENSHOTS = Path("/tmp") / "qor-e2e-screenshots"

# What a page can see of the bridge; run in the page by the page driver.
BRIDGE_VIEW = """
const desc = (name) => {
  const d = Object.getOwnPropertyDescriptor(window, name);
  return d ? {writable: d.writable, configurable: d.configurable, frozen: Object.isFrozen(d.value)} : null;
};
return {
  QORDesktop: desc("QORDesktop"),
  QORAndroid: desc("QORAndroid"),
  platform: window.QORDesktop ? QORDesktop.platform : null,
  version: window.QORDesktop ? QORDesktop.version : null,
  sameMethods: window.QORDesktop ? QORDesktop.setSession === QORAndroid.setSession : null,
  titlebar: document.getElementById("qorDesktopTitlebar") !== null,
  rootClass: document.documentElement.classList.contains("qor-desktop-app"),
  paddingTop: getComputedStyle(document.body).paddingTop,
};
"""

# The invoke function's rejection text, or its result.
INVOKE = """
try {
  return {value: await window.__qorInvoke(%s, %s)};
} catch (error) {
  return {error: String(error)};
}
"""


def invoke_script(command: str, args: dict | None = None) -> str:
    return INVOKE % (json.dumps(command), json.dumps(args or {}))


class BridgeTest(unittest.TestCase):
    """One client for every check: each test sets up the page and the session it needs."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().__enter__()
        cls.addClassCleanup(cls.session.__exit__, None, None, None)
        session = cls.session
        session.data_dir.mkdir(parents=True)
        (session.data_dir / "session.json").write_text(json.dumps({"token": SAVED_TOKEN}))
        session.start_client()
        cls.first_load = session.wait_for_page_load()
        session.wait_for_window()

    def setUp(self):
        self.root = self.session.navigate(self.session.service_origin + "/")

    @property
    def session_file(self) -> Path:
        return self.session.data_dir / "session.json"

    def token_in_memory(self) -> str:
        return self.session.eval(invoke_script("get_session_token"))["value"]

    def sign_out(self) -> None:
        self.session.eval("QORDesktop.clearSession();")
        wait_for("session.json to go", lambda: not self.session_file.exists(), 30)

    def test_bridge_only_on_service_and_apex_hosts(self):
        session = self.session
        present = {"QORDesktop": {"writable": False, "configurable": False, "frozen": True},
                   "platform": "windows", "version": "0.2.2", "sameMethods": True,
                   "titlebar": True, "rootClass": True, "paddingTop": f"{TITLEBAR_HEIGHT}px"}
        absent = {"QORDesktop": None, "QORAndroid": None, "titlebar": False, "rootClass": False,
                  "paddingTop": "0px"}
        cases = {
            "service host": (session.service_origin, present),
            "apex host": (session.apex_origin, present),
            "www host": (session.www_origin, absent),
        }
        for name, (origin, expected) in cases.items():
            with self.subTest(name):
                page = session.navigate(origin + "/")
                view = session.eval(BRIDGE_VIEW, page=page["id"])
                self.assertEqual({k: view[k] for k in expected}, expected)
                if expected is present:
                    self.assertEqual(view["QORAndroid"], view["QORDesktop"])

    def test_saved_token_handed_back_unless_the_site_has_one(self):
        session = self.session
        self.assertEqual(self.first_load["body"]["qorToken"], "<present>")
        # Other tests sign in and out meanwhile: later loads hand back the token stored now.
        session.eval(f"QORDesktop.setSession({json.dumps(SAVED_TOKEN)});")
        wait_for("the token in memory", lambda: self.token_in_memory() == SAVED_TOKEN, 30)
        # The site's own non-empty value wins; an empty one is replaced.
        for stored, after_reload in (("site-token", "site-token"), ("", SAVED_TOKEN),
                                     (None, SAVED_TOKEN)):
            with self.subTest(stored=stored):
                value = "localStorage.removeItem('qor_token')" if stored is None else \
                    f"localStorage.setItem('qor_token', {json.dumps(stored)})"
                session.eval(value + ";")
                session.navigate(session.service_origin + "/")
                self.assertEqual(session.eval("return localStorage.getItem('qor_token');"),
                                 after_reload)

    def test_set_session_trims_saves_privately_and_clear_session_deletes(self):
        session = self.session
        self.sign_out()
        session.eval('QORDesktop.setSession("  \\n e2e-token-trim\\t \\n");')
        wait_for("session.json", self.session_file.exists, 30)
        self.assertEqual(self.session_file.read_text(), '{\n  "token": "e2e-token-trim"\n}')
        self.assertEqual(stat.S_IMODE(self.session_file.stat().st_mode), 0o600)
        self.assertEqual(self.token_in_memory(), "e2e-token-trim")

        session.eval("QORDesktop.clearSession();")
        wait_for("session.json to go", lambda: not self.session_file.exists(), 30)
        self.assertEqual(self.token_in_memory(), "")

    def test_sign_in_form_keeps_the_token_out_of_the_log(self):
        session = self.session
        token = "e2e-form-token-5b2d8e"
        page = session.navigate(session.service_origin + "/signin")
        session.eval(f"""
            document.getElementById("token").value = {json.dumps(token)};
            document.getElementById("signin-form").requestSubmit();
        """, page=page["id"])
        wait_for("session.json", self.session_file.exists, 30)
        self.assertEqual(json.loads(self.session_file.read_text()), {"token": token})

        session.eval('document.getElementById("signout").click();', page=page["id"])
        wait_for("session.json to go", lambda: not self.session_file.exists(), 30)
        self.assertNotIn(token, session.client_log())

    def test_later_loads_hand_back_the_current_token_or_none(self):
        session = self.session
        token = "e2e-current-token-71c4"

        def sign_in() -> None:
            page = session.navigate(session.service_origin + "/signin")
            session.eval(f"""
                document.getElementById("token").value = {json.dumps(token)};
                document.getElementById("signin-form").requestSubmit();
            """, page=page["id"])
            wait_for("the token in memory", lambda: self.token_in_memory() == token, 30)

        def stored_after_reload() -> str | None:
            session.navigate(session.service_origin + "/")
            return session.eval("return localStorage.getItem('qor_token');")

        with self.subTest("signed out: the site's removed token stays removed"):
            sign_in()
            # The site's own sign-out: it removes its stored token and calls clearSession.
            session.eval('document.getElementById("signout").click();')
            wait_for("session.json to go", lambda: not self.session_file.exists(), 30)
            self.assertIsNone(stored_after_reload())
            self.assertEqual(self.token_in_memory(), "")

        with self.subTest("signed in: the new token is handed back"):
            sign_in()
            session.eval("localStorage.removeItem('qor_token');")
            self.assertEqual(stored_after_reload(), token)
        self.sign_out()

    def test_update_panel_renders_pushed_states(self):
        session = self.session
        read_panel = """
            const panel = document.getElementById("qorDesktopUpdatePanel");
            const primary = panel.querySelector('[data-action="primary"]');
            const track = panel.querySelector(".qor-update-track");
            const bar = track.querySelector("i");
            // The bar's width is animated: measure it once its transition has run to the end.
            await Promise.all(bar.getAnimations().map((animation) => animation.finished));
            return {
              visible: panel.classList.contains("visible") && getComputedStyle(panel).display === "flex",
              status: panel.querySelector(".qor-update-status").textContent,
              bar: Math.round(100 * bar.getBoundingClientRect().width /
                              track.getBoundingClientRect().width),
              primary: primary.style.display === "none" ? null : primary.textContent,
              disabled: primary.disabled,
            };
        """
        cases = [
            ({"status": "Загружаем обновление… 42%", "progress": 42, "busy": True,
              "primaryLabel": "Подождите", "primaryAction": "none"},
             {"visible": True, "status": "Загружаем обновление… 42%", "bar": 42,
              "primary": "Подождите", "disabled": True}),
            ({"progress": 250, "primaryLabel": "Установить", "primaryAction": "install"},
             {"visible": True, "status": "Обновление QOR CLUB", "bar": 100,
              "primary": "Установить", "disabled": False}),
            ({"status": "Ошибка", "progress": "abc"},
             {"visible": True, "status": "Ошибка", "bar": 0, "primary": None, "disabled": False}),
        ]
        for state, expected in cases:
            with self.subTest(state=state):
                session.eval(f"window.onQorDesktopUpdateState({json.dumps(state)});")
                self.assertEqual(session.eval(read_panel), expected)

        session.eval('document.querySelector("#qorDesktopUpdatePanel [data-action=later]").click();')
        self.assertFalse(session.eval(read_panel)["visible"])

    def assert_refused(self, attempt: dict) -> None:
        """An invoke attempt made with fetch was refused: a 403 answer or a failed request."""
        self.assertTrue(attempt.get("status") == 403 or "error" in attempt, attempt)

    def test_frames_of_other_origins_get_no_bridge_and_are_refused(self):
        session = self.session
        self.sign_out()
        embeds = session.navigate(session.service_origin + "/embeds")
        known = [embeds["id"]]
        frames = {
            "cross-origin iframe": session.wait_for_driver_page(
                session.other_port_origin + "/embedded", frame="frame"),
            "sandboxed srcdoc iframe": session.wait_for_driver_page("about:srcdoc",
                                                                    frame="sandbox"),
        }
        for name, frame in frames.items():
            with self.subTest(name):
                self.assertNotIn(frame["id"], known)
                seen = session.eval("""
                    return {
                      bridge: [typeof window.QORDesktop, typeof window.QORAndroid, typeof window.__qorInvoke],
                      atLoad: await window.qorDemoAttempt,
                      now: await qorDemoTryInvoke("set_session", {token: "intruder-token-2"}),
                      read: await qorDemoTryInvoke("get_session_token", {}),
                    };
                """, page=frame["id"])
                self.assertEqual(seen["bridge"], ["undefined"] * 3)
                for attempt in ("atLoad", "now", "read"):
                    self.assert_refused(seen[attempt])
                    # The answer carries no Access-Control-Allow-Origin for a refused caller.
                    self.assertNotIn("status", seen[attempt], "a refused frame reads the answer")
        self.assertFalse(self.session_file.exists())
        self.assertEqual(self.token_in_memory(), "")

    def test_outside_top_level_pages_stay_out_of_the_main_window(self):
        session = self.session
        for origin in (session.other_port_origin, session.outside_origin):
            with self.subTest(origin):
                root = session.navigate(session.service_origin + "/")
                session.eval(f'setTimeout(() => location.assign("{origin}/"), 500);',
                             page=root["id"])
                time.sleep(2)
                self.assertFalse(any(p["live"] and p["href"].startswith(origin)
                                     for p in session.driver_pages()))
                pages = [p for p in session.driver_pages() if p["live"] and p["frame"] == "top"]
                self.assertEqual(pages[-1]["id"], root["id"])
                # The page began to leave, which quiets its driver: a second start with a link
                # opens a new one.
                subprocess.run([str(client_path()), "qorclub:?page=next"],
                               env=session.client_env(), check=True, timeout=30)
                session.wait_for_driver_page(session.service_origin + "/?page=next",
                                             not_in=[root["id"]])

    def test_a_foreign_page_cannot_frame_the_client_start_page(self):
        session = self.session
        # A white sheet under the frame: any dark or yellow pixel there is the frame's.
        session.eval("""
            const sheet = document.createElement("div");
            sheet.style.cssText = "position:fixed;inset:0;background:#fff;z-index:2147483646";
            document.body.append(sheet);
            const frame = document.createElement("iframe");
            frame.id = "asset"; frame.src = "qor-asset://localhost/index.html";
            frame.style.cssText = "position:fixed;left:100px;top:100px;width:400px;height:300px;border:0;z-index:2147483647";
            document.body.append(frame);""", page=self.root["id"])
        frame = session.eval("""
            const frame = document.getElementById("asset").getBoundingClientRect();
            return {frame: [frame.left, frame.top, frame.width, frame.height]};
        """, page=self.root["id"])
        window = session.wait_for_window()

        def region(rect):
            x, y, w, h = (round(v) for v in rect)
            return session.screen_pixels(window.x + x, window.y + y, w, h)
        time.sleep(2)
        SCREENSHOTS.mkdir(exist_ok=True)
        session.screenshot(SCREENSHOTS / "outside-asset-frame.png")
        shown = region(frame["frame"])
        # The frame shows nothing of the start page: neither its text colour nor its dark
        # background.
        self.assertEqual(shown.count_near("#f7d23e", tolerance=40), 0)
        self.assertLess(shown.count_near("#050505"), shown.width * shown.height // 10)

    def test_service_page_is_refused_get_and_window_only_commands(self):
        session = self.session
        session.eval('QORDesktop.setSession("e2e-get-token");')
        wait_for("the token in memory", lambda: self.token_in_memory() == "e2e-get-token", 30)

        got = session.eval("""
            try {
              const response = await fetch("qor-ipc://localhost/get_session_token");
              return {status: response.status, body: await response.text()};
            } catch (error) {
              return {error: String(error)};
            }
        """)
        self.assert_refused(got)
        self.assertNotIn("e2e-get-token", got.get("body", ""))

        for command, args in (("take_audio_commands", {}),
                              ("report_audio_state", {"audioState": {"active": False}})):
            with self.subTest(command):
                self.assertEqual(session.eval(invoke_script(command, args)),
                                 {"error": "command_not_allowed"})
        self.sign_out()


class TitleBarTest(unittest.TestCase):
    """The title bar as the user sees and uses it, in a window managed by openbox."""

    def test_layout_and_window_buttons(self):
        with Session() as session:
            # A desktop whose tray shows the icon: "×" hides the window into it.
            session.start_status_notifier_host()
            session.start_client()
            session.wait_for_page_load()
            window = session.wait_for_window()
            tray = session.tray_menu()

            layout = session.eval("""
                document.body.style.paddingTop = "7px";
                const rect = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
                const bar = document.getElementById("qorDesktopTitlebar");
                return {
                  bar: rect(bar),
                  drag: rect(bar.querySelector(".drag")),
                  buttons: [...bar.querySelectorAll("button")].map((b) => {
                    const [left, , width, height] = rect(b);
                    return [b.dataset.window, b.textContent, left, width, height];
                  }),
                  paddingTop: getComputedStyle(document.body).paddingTop,
                  header: rect(document.querySelector("header.top")),
                };
            """)
            width = MAIN_INNER_SIZE[0]
            self.assertEqual(layout["bar"], [0, 0, width, TITLEBAR_HEIGHT])
            # (The bar's bottom border takes the drag area's last pixel row.)
            self.assertEqual(layout["drag"][:3], [0, 0, width - 138])
            self.assertEqual(layout["buttons"], [
                ["min", "—", width - 138, 46, TITLEBAR_HEIGHT],
                ["max", "□", width - 92, 46, TITLEBAR_HEIGHT],
                ["close", "×", width - 46, 46, TITLEBAR_HEIGHT],
            ])
            # The page's own padding is overridden: its content starts under the bar.
            self.assertEqual(layout["paddingTop"], f"{TITLEBAR_HEIGHT}px")
            self.assertEqual(layout["header"][1], TITLEBAR_HEIGHT)

            # The site's gold logo shows once the page is painted.
            top = wait_for("the site's logo on screen", lambda: (
                lambda pixels: pixels if pixels.count_near("#d6b16a", 30) > 20 else None)(
                    session.screen_pixels(window.x, window.y, width, 100)), 30)
            SCREENSHOTS.mkdir(exist_ok=True)
            session.screenshot(SCREENSHOTS / "titlebar.png")
            bar_rows = range(TITLEBAR_HEIGHT - 1)
            self.assertGreater(top.count_near("#050505", 4, bar_rows), width * 25)
            self.assertGreater(top.count_near("#161616", 4, range(TITLEBAR_HEIGHT - 1,
                                                                  TITLEBAR_HEIGHT)), width // 2)
            self.assertGreater(top.count_near("#969696", 40, bar_rows), 5, "no button glyphs")
            # The logo is under the bar, never behind it.
            self.assertEqual(top.count_near("#d6b16a", 30, range(TITLEBAR_HEIGHT)), 0)

            def click(button_x: int) -> None:
                info = session.window_info(window.id)
                session.xdotool("mousemove", str(info.x + button_x), str(info.y + 15),
                                "click", "1")

            def mapped() -> bool:
                return getattr(session.window_info(window.id), "viewable", False)

            def bring_back() -> None:
                tray.click("Открыть QOR CLUB")
                wait_for("the main window to come back", mapped, 30)

            with self.subTest("minimise"):
                click(width - 115)
                wait_for("the window to be iconified",
                         lambda: "HIDDEN" in session.net_wm_state(window.id) and not mapped(), 30)
                bring_back()
                self.assertNotIn("HIDDEN", session.net_wm_state(window.id))

            with self.subTest("maximise and restore"):
                before = session.window_info(window.id)
                click(width - 69)
                maximised = wait_for(
                    "the window to be maximised",
                    lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= session.net_wm_state(window.id)
                    and session.window_info(window.id).width > before.width
                    and session.window_info(window.id), 30)
                self.assertGreater(maximised.height, before.height)
                # The bar follows the new width: its buttons are at the right edge again.
                click(maximised.width - 69)
                wait_for("the window to be restored",
                         lambda: (lambda i: (i.x, i.y, i.width, i.height))(
                             session.window_info(window.id))
                         == (before.x, before.y, before.width, before.height), 30)

            with self.subTest("a double click on the bar maximises and restores"):
                before = session.window_info(window.id)

                def double_click() -> None:
                    # Past the double-click time: a press soon after the last counts as a third.
                    time.sleep(1)
                    info = session.window_info(window.id)
                    session.xdotool("mousemove", str(info.x + 300), str(info.y + 15),
                                    "click", "--repeat", "2", "--delay", "80", "1")

                double_click()
                wait_for("the window to be maximised",
                         lambda: {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}
                         <= session.net_wm_state(window.id), 30)
                double_click()
                wait_for("the window to be restored",
                         lambda: (lambda i: (i.x, i.y, i.width, i.height))(
                             session.window_info(window.id))
                         == (before.x, before.y, before.width, before.height), 30)

            with self.subTest("right button drag does not move, left does"):
                start = session.window_info(window.id)
                grab = (start.x + 300, start.y + 12)

                def drag(button: str) -> None:
                    session.xdotool("mousemove", str(grab[0]), str(grab[1]),
                                    "mousedown", button)
                    time.sleep(0.3)
                    for step in range(1, 6):
                        session.xdotool("mousemove", str(grab[0] + 24 * step),
                                        str(grab[1] + 16 * step))
                        time.sleep(0.1)
                    session.xdotool("mouseup", button)
                    time.sleep(1)

                drag("3")
                after_right = session.window_info(window.id)
                self.assertEqual((after_right.x, after_right.y), (start.x, start.y))
                session.xdotool("key", "Escape")
                drag("1")
                moved = wait_for("the window to move",
                                 lambda: (lambda i: i if (i.x, i.y) != (start.x, start.y)
                                          else None)(session.window_info(window.id)), 30)
                self.assertAlmostEqual(moved.x - start.x, 120, delta=20)
                self.assertAlmostEqual(moved.y - start.y, 80, delta=20)

            with self.subTest("hide"):
                client = session.client
                click(width - 23)
                wait_for("the window to be hidden", lambda: not mapped(), 30)
                time.sleep(1)
                self.assertIsNone(client.poll(), "the client exited")
                self.assertNotIn("HIDDEN", session.net_wm_state(window.id))
                bring_back()


if __name__ == "__main__":
    unittest.main()
