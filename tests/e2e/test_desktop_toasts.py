"""End-to-end tests of toasts on each kind of desktop, the client running natively while another
application holds the focus, which it keeps: under X11 a toast is a window in the corner; on
sway (Wayland with layer-shell) each toast is a surface in the bottom-right corner of the output,
stacked upwards, that opens its target when clicked; on mutter (GNOME's Wayland, without
layer-shell) no toast window is made and each toast is the desktop's notification, whose click
does what the toast's does. The toasts' own rules are tested under X11 in test_toasts."""

import json
import time
import unittest

from harness import APP_ID, MONITOR, Pixels, Session, new_message_event, wait_for

TOKEN = "e2e-desktop-toast-token"
TIMEOUT_S = 30
WIDTH, HEIGHT, MARGIN, GAP = 340, 92, 18, 10
SCREEN_WIDTH, SCREEN_HEIGHT = (int(n) for n in MONITOR.split("x"))
# The toast card's gold left border.
GOLD = "#e8c547"


def is_gold(pixel: tuple[int, int, int]) -> bool:
    return all(abs(a - int(GOLD[i:i + 2], 16)) <= 24 for a, i in zip(pixel, (1, 3, 5)))


def signed_in(session: Session) -> None:
    session.data_dir.mkdir(parents=True, exist_ok=True)
    (session.data_dir / "session.json").write_text(json.dumps({"token": TOKEN}))


def now_ms() -> float:
    return time.monotonic() * 1000


class DesktopSession:
    """One client for the class on the class's desktop, signed in, with another application in
    front of its main window."""

    DESKTOP = ""
    # With a tray on the desktop closing the main window hides it; without one it is minimised.
    TRAY = False

    @classmethod
    def setUpClass(cls):
        cls.session = Session(desktop=cls.DESKTOP, notifications=True).__enter__()
        cls.addClassCleanup(cls.session.__exit__, None, None, None)
        signed_in(cls.session)
        if cls.TRAY:
            cls.session.start_status_notifier_host()
        cls.session.start_client()
        cls.session.wait_for_page_load()
        cls.session.wait_for_live_client()
        cls.other = cls.session.start_other_app()
        cls.other.wait_until_active()
        cls.next_id = 2000

    def message(self, conversation: int = 42) -> dict:
        type(self).next_id += 1
        return new_message_event(self.next_id, conversation, username=f"Анна {self.next_id}",
                                 content="Привет")

    def assert_other_app_kept_the_focus(self, since_ms: float) -> None:
        self.assertEqual(self.other.losses_since(since_ms), [])
        self.assertTrue(self.other.is_active())


class X11ToastsTest(DesktopSession, unittest.TestCase):
    DESKTOP = "x11"

    def test_a_toast_leaves_the_focus_where_it_is(self):
        before = now_ms()
        self.session.push_live(self.message())
        self.session.wait_for_toasts(1)
        time.sleep(1)
        self.assert_other_app_kept_the_focus(before)


class SwayToastsTest(DesktopSession, unittest.TestCase):
    DESKTOP = "sway"

    def corner(self) -> Pixels:
        """The bottom-right part of the screen where two toasts stack."""
        return self.session.screen_pixels(SCREEN_WIDTH - 400, SCREEN_HEIGHT - 260, 400, 260)

    @staticmethod
    def toast_rows(pixels: Pixels) -> list[tuple[int, int]]:
        """The runs of rows (first, last; screen coordinates) where the column of a toast's gold
        left border, MARGIN + WIDTH from the right edge, is gold."""
        x = pixels.width - MARGIN - WIDTH + 2
        top = SCREEN_HEIGHT - pixels.height
        gold = [is_gold(pixels.at(x, y)) for y in range(pixels.height)]
        runs, start = [], None
        for y, on in enumerate(gold + [False]):
            if on and start is None:
                start = y
            elif not on and start is not None:
                runs.append((top + start, top + y - 1))
                start = None
        return runs

    def test_toasts_stack_in_the_corner_and_never_take_the_focus(self):
        before = now_ms()
        self.session.push_live(self.message())
        self.session.push_live(self.message())
        bottom = SCREEN_HEIGHT - MARGIN
        # Each toast's border runs its whole height, less the card's rounded-off top and bottom.
        expected = [(bottom - 2 * HEIGHT - GAP, bottom - HEIGHT - GAP - 1),
                    (bottom - HEIGHT, bottom - 1)]

        def stacked() -> bool:
            pixels = self.corner()
            runs = self.toast_rows(pixels)
            # Each card slides in from the right: its border reaches the window's left edge last.
            left = pixels.width - MARGIN - WIDTH
            middle = pixels.height - MARGIN - HEIGHT // 2
            return (len(runs) == 2 and all(abs(a - e) <= 2 and abs(b - f) <= 2
                                           for (a, b), (e, f) in zip(runs, expected)) and
                    [is_gold(pixels.at(x, middle)) for x in (left - 1, left)] == [False, True])
        wait_for("two toasts stacked in the corner", stacked, TIMEOUT_S, interval=0.3,
                 give_up=self.session._client_exited)
        # Nothing is drawn in the bottom margin.
        pixels = self.corner()
        self.assertEqual(pixels.count_near(GOLD, rows=range(pixels.height - MARGIN,
                                                            pixels.height)), 0)
        time.sleep(1)
        self.assert_other_app_kept_the_focus(before)
        focused = [w["name"] for w in self.session.sway_windows() if w["focused"]]
        self.assertEqual(focused, [self.other.title])
        wait_for("the toasts to close by themselves", lambda: not self.toast_rows(self.corner()),
                 TIMEOUT_S, interval=0.5)

    def test_a_click_on_a_toast_shows_the_main_window_on_the_target_page(self):
        known = {p["id"] for p in self.session.driver_pages()}
        self.session.push_live(self.message(conversation=77))
        wait_for("a toast", lambda: self.toast_rows(self.corner()), TIMEOUT_S, interval=0.3)
        x = SCREEN_WIDTH - MARGIN - WIDTH + 120
        y = SCREEN_HEIGHT - MARGIN - HEIGHT + 60

        # The surface can be on screen before its page has loaded: click until it answers.
        def clicked_away() -> bool:
            self.session.click_at(x, y)
            time.sleep(0.3)
            return not self.toast_rows(self.corner())
        wait_for("the clicked toast to close", clicked_away, 6)
        self.session.wait_for_driver_page(
            f"{self.session.service_origin}/?mobile_open=dm&conversation=77", not_in=known)
        # sway answers a window's activation as configured: by default it marks the window
        # urgent (on the user's bar) instead of focusing it.
        wait_for("the main window focused or marked urgent",
                 lambda: [w for w in self.session.sway_windows() if w["pid"] ==
                          self.session.client.pid and (w["focused"] or w["urgent"])], TIMEOUT_S)
        # The other app in front again for the next test.
        self.session.swaymsg(f'[title="^{self.other.title}$"] focus')
        self.other.wait_until_active()


class MutterToastsTest(DesktopSession, unittest.TestCase):
    DESKTOP = "mutter"
    # GNOME with its tray extension: the test hides the main window.
    TRAY = True

    def test_a_toast_is_a_notification_of_the_desktop_and_its_click_opens_the_target(self):
        # The main window hidden, as its close button does.
        self.session.eval('document.querySelector("#qorDesktopTitlebar button.close").click();')
        wait_for("the main window hidden",
                 lambda: self.session.eval("return document.visibilityState;") == "hidden",
                 TIMEOUT_S)
        known = {p["id"] for p in self.session.driver_pages()}
        before = now_ms()
        event = self.message(conversation=78)
        self.session.push_live(event)
        (shown,) = self.session.wait_for_notifications(1)
        self.assertEqual((shown["summary"], shown["body"], shown["app_icon"]),
                         (event["message"]["username"], "Привет", APP_ID))
        self.assertIn("default", shown["actions"][::2])
        # The same event again is not announced twice.
        self.session.push_live(event)
        time.sleep(2)
        self.assertEqual(len(self.session.notifications()), 1)
        self.assert_other_app_kept_the_focus(before)

        self.session.click_notification(shown["id"])
        page = self.session.wait_for_driver_page(
            f"{self.session.service_origin}/?mobile_open=dm&conversation=78", not_in=known)
        wait_for("the main window shown",
                 lambda: self.session.eval("return document.visibilityState;",
                                           page=page["id"]) == "visible", TIMEOUT_S)


if __name__ == "__main__":
    unittest.main()
