"""End-to-end tests of activity notifications: live events and polled answers of the demo
service become toast windows in the corner of the work area, clicks bring the main window to
the toast's page, the title counts what is unread, and a toast that cannot be made becomes a
system notification."""

import json
import re
import time
import unittest
from urllib.parse import quote

from harness import (APP_ID, MAIN_TITLE, Session, achievement_event, mail_event,
                     new_message_event, wait_for)

TOKEN = "e2e-toast-token"
TIMEOUT_S = 30
WIDTH, HEIGHT, MARGIN, GAP = 340, 92, 18, 10


def signed_in(session: Session) -> None:
    session.data_dir.mkdir(parents=True, exist_ok=True)
    (session.data_dir / "session.json").write_text(json.dumps({"token": TOKEN}))


class ToastWindowsTest(unittest.TestCase):
    """One client for the class; its main window is hidden before each test."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session(notifications=True).__enter__()
        cls.addClassCleanup(cls.session.__exit__, None, None, None)
        signed_in(cls.session)
        cls.session.start_client()
        cls.session.wait_for_page_load()
        cls.main = cls.session.wait_for_window()
        cls.session.wait_for_live_client()
        cls.next_id = 1000

    def setUp(self):
        self.hide_main()
        self.session.wait_for_toasts(0, timeout=TIMEOUT_S)

    def hide_main(self) -> None:
        info = self.session.window_info(self.main.id)
        if info is not None and info.viewable:
            self.session.close_window(self.main.id)
            wait_for("the main window to hide",
                     lambda: not self.session.window_info(self.main.id).viewable, TIMEOUT_S)

    def message(self, username: str = "Анна", content: str = "Привет",
                conversation: int = 42) -> dict:
        type(self).next_id += 1
        return new_message_event(self.next_id, conversation, username=username, content=content)

    def corner(self) -> tuple[int, int]:
        x, y, width, height = self.session.work_area()
        return x + width - MARGIN - WIDTH, y + height - MARGIN - HEIGHT

    def title(self) -> str:
        return self.session._run(["xdotool", "getwindowname", str(self.main.id)]).stdout.strip()

    def test_a_live_event_shows_a_toast_in_the_bottom_right_corner(self):
        self.assertEqual(self.session.push_live(self.message()), 1)
        (toast,) = self.session.wait_for_toasts(1)
        self.assertEqual((toast.x, toast.y, toast.width, toast.height),
                         (*self.corner(), WIDTH, HEIGHT))

    def test_four_toasts_stack_upwards_and_a_fifth_evicts_the_oldest(self):
        for _ in range(4):
            self.session.push_live(self.message())
        toasts = self.session.wait_for_toasts(4)
        left, bottom = self.corner()
        # Newest at the bottom.
        for slot, toast in enumerate(reversed(toasts)):
            self.assertEqual((toast.x, toast.y), (left, bottom - slot * (HEIGHT + GAP)))
        self.session.push_live(self.message())
        wait_for("the oldest toast to go", lambda: [t.number for t in
                                                    self.session.toast_windows()]
                 == [t.number for t in toasts[1:]] + [toasts[-1].number + 1], TIMEOUT_S)
        stacked = self.session.toast_windows()
        for slot, toast in enumerate(reversed(stacked)):
            self.assertEqual((toast.x, toast.y), (left, bottom - slot * (HEIGHT + GAP)))

    def test_a_click_shows_the_main_window_on_the_target_page_and_closes_the_toast(self):
        known = {p["id"] for p in self.session.driver_pages()}
        self.session.push_live(self.message(conversation=77))
        (toast,) = self.session.wait_for_toasts(1)
        # The card, away from the close button in its top-right corner. A window can be on screen
        # before its page has loaded: click again until the toast answers, well before its timer.
        shown = time.monotonic()

        def clicked_away() -> bool:
            self.session.xdotool("mousemove", str(toast.x + 120), str(toast.y + 60), "click", "1")
            time.sleep(0.3)
            return not self.session.toast_windows()

        wait_for("the clicked toast to close", clicked_away, 6)
        self.assertLess(time.monotonic() - shown, 8, "closed by the click, not by its timer")
        self.session.wait_for_driver_page(
            f"{self.session.service_origin}/?mobile_open=dm&conversation=77", not_in=known)
        wait_for("the main window on screen",
                 lambda: self.session.window_info(self.main.id).viewable, TIMEOUT_S)

        # Looking at the main window: nothing is shown.
        self.session.xdotool("windowactivate", "--sync", str(self.main.id))
        self.session.push_live(self.message())
        time.sleep(3)
        self.assertEqual(self.session.toast_windows(), [])

    def test_a_toast_closes_by_itself_after_eight_and_a_half_seconds(self):
        self.session.push_live(self.message())
        self.session.wait_for_toasts(1)
        shown = time.monotonic()
        self.session.wait_for_toasts(0, timeout=TIMEOUT_S)
        self.assertGreater(time.monotonic() - shown, 7.5)
        self.assertLess(time.monotonic() - shown, 11)

    def test_unread_counts_reach_the_title_and_focusing_clears_news_and_other(self):
        counts = re.compile(r"^QOR CLUB — (\d+) новых \(почта (\d+), сообщения (\d+), "
                            r"новости (\d+)\)$")
        self.session.set_conversation(4242, unread=5, last_message="x")
        wait_for("the polled count in the title",
                 lambda: (m := counts.match(self.title())) and int(m.group(3)) >= 5,
                 TIMEOUT_S)
        self.session.push_live(achievement_event("Первый шаг", "Игра", "g1"))
        # The polled conversation may have its own toast up still: wait for any toast.
        wait_for("a toast", self.session.toast_windows, TIMEOUT_S)
        # The title follows on the UI thread's next turn: wait for the achievement to count as other.
        wait_for("the achievement counted as other", lambda: (m := counts.match(self.title()))
                 and int(m.group(1)) > sum(int(g) for g in m.groups()[1:]), TIMEOUT_S)

        self.session.xdotool("windowmap", str(self.main.id))

        attempts = []

        def focused_and_cleared() -> bool:
            # A focus request the window manager drops is made again from a hidden window:
            # activating a window that already holds the focus gives it no focus event.
            if attempts:
                self.hide_main()
                self.session.xdotool("windowmap", str(self.main.id))
            attempts.append(None)
            self.session.xdotool("windowactivate", "--sync", str(self.main.id))
            m = counts.match(self.title())
            return bool(m) and int(m.group(1)) == int(m.group(2)) + int(m.group(3))

        wait_for("news and other cleared", focused_and_cleared, TIMEOUT_S, interval=0.5)

    def test_a_hostile_mailbox_id_stays_one_path_segment(self):
        hostile = "../../conversations?x=1#"
        self.session.reset()
        self.session.push_live(mail_event(hostile, uid="1", subject="Счёт"))
        self.session.wait_for_toasts(1)
        mail_reads = [r for r in self.session.api_requests() if r["mailbox"] == hostile]
        self.assertEqual([(r["path"], r["endpoint"], r["uid"]) for r in mail_reads], [
            (f"/api/mail/mailboxes/{quote(hostile, safe='').replace('.', '%2E')}"
             "/messages/1?folder=inbox", "mail", "1")])
        # No other endpoint heard of it.
        self.assertEqual([r["path"] for r in self.session.api_requests()
                          if "x=1" in r["path"] and r["mailbox"] != hostile], [])


class ToastFallbackTest(unittest.TestCase):
    """A toast that cannot be made becomes a system notification with the caller's texts. Only a
    freedesktop server that lists "body-markup" reads the body as markup, so only there is it
    escaped; the summary is never markup."""

    TITLE, BODY = "  Анна <b> ", "Привет & <i>пока</i>"

    def system_notification(self, **recorder) -> tuple[str, str]:
        """The title and body the notification server got for one live message."""
        with Session() as session:
            session.start_notification_recorder(**recorder)
            signed_in(session)
            session.start_client(env={"QOR_DEV_FAIL_TOAST_WINDOWS": "1"})
            main = session.wait_for_window()
            session.close_window(main.id)
            session.wait_for_live_client()
            session.push_live(new_message_event(1, 2, username=self.TITLE, content=self.BODY))
            shown: list[dict] = []

            def probe() -> bool:
                shown[:] = [c for c in session.notification_calls()
                            if c["method"] in ("Notify", "AddNotification")]
                return bool(shown)
            wait_for("a system notification", probe, TIMEOUT_S)
            self.assertEqual(session.toast_windows(viewable=False), [])
            (call,) = shown
            if call["method"] == "Notify":
                # The hints GLib's own call carries, so the desktop still knows the sender.
                self.assertEqual(call["hints"], {"desktop-entry": APP_ID, "urgency": 1})
                return call["summary"], call["body"]
            return call["notification"]["title"], call["notification"]["body"]

    def test_a_toast_that_cannot_be_made_becomes_a_system_notification(self):
        cases = [
            ("freedesktop, body-markup", {},
             (self.TITLE, "Привет &amp; &lt;i&gt;пока&lt;/i&gt;")),
            ("freedesktop, plain body", {"capabilities": ["actions", "body"]},
             (self.TITLE, self.BODY)),
            ("org.gtk.Notifications", {"gtk": True}, (self.TITLE, self.BODY)),
        ]
        for route, recorder, expected in cases:
            with self.subTest(route):
                self.assertEqual(self.system_notification(**recorder), expected)


if __name__ == "__main__":
    unittest.main()
