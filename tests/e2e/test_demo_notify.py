"""End-to-end checks of the notification test bench itself, without the client: the
notification recorder on the private bus, the demo API with data changed through the control
endpoint, the record of API requests, the site's views behind notification links, and the
harness's search for toast windows on the display."""

import http.client
import json
import ssl
import subprocess
import unittest
from urllib.parse import quote

from harness import MAIN_TITLE, SYSTEM_PYTHON, Session, wait_for

TOKEN = "e2e-demo-token"
NOTIFY = ["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
          "--object-path", "/org/freedesktop/Notifications", "--method"]

# Sends one notification the way GLib's GApplication does when no portal or GTK notification
# service is on the bus: through org.freedesktop.Notifications.Notify.
SEND_GNOTIFICATION = r"""
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
app = Gio.Application(application_id="club.qor.e2e.notify")
app.register(None)
notification = Gio.Notification.new("Анна <b>")
notification.set_body("Привет & <i>пока</i>")
app.send_notification("one", notification)
loop = GLib.MainLoop()
GLib.timeout_add(500, loop.quit)
loop.run()
"""

# Shows a toast-like window (role "toast-7") at the position given, and a main-like window with
# the same title and size but no role; prints a line once both are shown.
SHOW_WINDOWS = r"""
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
toast = Gtk.Window(title=sys.argv[1])
toast.set_role("toast-7")
toast.set_decorated(False)
toast.set_type_hint(Gdk.WindowTypeHint.NOTIFICATION)
toast.set_size_request(340, 92)
toast.set_resizable(False)
toast.move(int(sys.argv[2]), int(sys.argv[3]))
toast.show()
decoy = Gtk.Window(title=sys.argv[1])
decoy.set_size_request(340, 92)
decoy.show()
print("shown", flush=True)
Gtk.main()
"""


class DemoNotifyBenchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session(notifications=True).__enter__()
        cls.addClassCleanup(cls.session.__exit__, None, None, None)

    def setUp(self):
        self.session.reset_api()

    def get(self, target: str, token: str | None = TOKEN) -> tuple[int, object]:
        """GETs the request target exactly as given from the service host over https."""
        context = ssl.create_default_context(cafile=self.session.ca_file)
        connection = http.client.HTTPSConnection(self.session.ips[0], self.session.port,
                                                 context=context, timeout=10)
        headers = {"Accept": "application/json"}
        if token is not None:
            headers["Authorization"] = f"Bearer {token}"
        try:
            connection.request("GET", target, headers=headers)
            response = connection.getresponse()
            body = response.read().decode()
        finally:
            connection.close()
        is_json = response.getheader("Content-Type", "").startswith("application/json")
        return response.status, json.loads(body) if is_json else body

    def test_recorder_answers_and_records_every_notification_call(self):
        session = self.session
        answer = session._run([*NOTIFY, "org.freedesktop.Notifications.Notify", "--",
                               "gdbus", "0", "", "Title <b>", "Body & <i>co</i>", "[]",
                               "{'urgency': <byte 2>, 'image-data': <[byte 1, 2, 3]>}",
                               "-1"]).stdout
        self.assertEqual(answer.strip(), "(uint32 1,)")
        capabilities = session._run([*NOTIFY, "org.freedesktop.Notifications.GetCapabilities"])
        self.assertIn("'body-markup'", capabilities.stdout)
        session._run([*NOTIFY, "org.freedesktop.Notifications.CloseNotification", "1"])
        subprocess.run([SYSTEM_PYTHON, "-c", SEND_GNOTIFICATION], env=session.env, check=True,
                       timeout=30)

        first, second = session.wait_for_notifications(2, timeout=10)
        self.assertEqual((first["app_name"], first["summary"], first["body"], first["id"]),
                         ("gdbus", "Title <b>", "Body & <i>co</i>", 1))
        self.assertEqual(first["hints"], {"urgency": 2, "image-data": {"bytes": 3}})
        self.assertEqual((second["summary"], second["body"], second["id"]),
                         ("Анна <b>", "Привет & <i>пока</i>", 2))
        self.assertEqual(second["hints"].get("desktop-entry"), "club.qor.e2e.notify")
        self.assertEqual([c["method"] for c in session.notification_calls()],
                         ["Notify", "GetCapabilities", "CloseNotification", "Notify"])

    def test_api_serves_the_data_set_through_the_control_endpoint_to_a_bearer_only(self):
        session = self.session
        session.set_conversation(42, unread=3, last_message="Как дела?",
                                 last_message_at="2026-02-01T09:00:00Z",
                                 members=[{"id": 7, "username": "Борис", "avatar": "/a.png"}])
        session.set_conversation(42, unread=4)
        post = session.add_news_post("Открытие", "Сегодня в 20:00")
        session.set_mailbox("work", unread=1, uid_next=10)
        mail = session.add_mail("work", subject="Счёт", sender_name="Бухгалтерия",
                                sender_address="bills@qor.club", text="Оплатите до пятницы")

        self.assertEqual(post["id"], 2)
        self.assertEqual(mail["message"]["uid"], 10)
        self.assertEqual(mail["mailbox"], {"id": "work", "unread": 2, "uid_next": 11})

        status, conversations = self.get("/api/conversations")
        self.assertEqual(status, 200)
        self.assertEqual(conversations[-1], {
            "id": 42, "unread": 4, "last_message": "Как дела?",
            "last_message_at": "2026-02-01T09:00:00Z",
            "members": [{"id": 7, "username": "Борис", "avatar": "/a.png"}]})
        status, posts = self.get("/api/channels/news/posts")
        self.assertEqual([p["id"] for p in posts], [2, 1])
        status, mailboxes = self.get("/api/mail/mailboxes")
        self.assertEqual(mailboxes["mailboxes"][-1], {"id": "work", "unread": 2, "uid_next": 11})
        status, listing = self.get("/api/mail/mailboxes/work/messages?folder=inbox&limit=1")
        self.assertEqual(listing, {"messages": [mail["message"]]})
        status, single = self.get("/api/mail/mailboxes/work/messages/10?folder=inbox")
        self.assertEqual(single["message"]["from"],
                         [{"name": "Бухгалтерия", "address": "bills@qor.club"}])
        self.assertEqual(self.get("/api/mail/mailboxes/work/messages/11?folder=inbox")[0], 404)

        self.assertEqual(self.get("/api/conversations", token=None)[0], 401)
        session.control("/live/refuse", {"token": "refused-token"})
        self.assertEqual(self.get("/api/conversations", token="refused-token")[0], 401)
        session.fix_api_answer("/api/conversations", 500, {"error": "down"})
        self.assertEqual(self.get("/api/conversations"), (500, {"error": "down"}))

    def test_request_record_shows_a_mailbox_id_as_one_segment_and_a_raw_one_going_astray(self):
        session = self.session
        hostile = "../x?y#z"
        session.add_mail(hostile, subject="Ловушка")
        encoded = quote(hostile, safe="")
        session.reset()

        status, listing = self.get(f"/api/mail/mailboxes/{encoded}/messages?folder=inbox&limit=1")
        self.assertEqual((status, listing["messages"][0]["subject"]), (200, "Ловушка"))
        self.assertEqual(self.get(f"/api/mail/mailboxes/{encoded}/messages/1?folder=inbox")[0],
                         200)
        self.assertEqual(self.get(f"/api/mail/mailboxes/{hostile}/messages?folder=inbox")[0],
                         404)
        self.get("/signin")

        requests = session.api_requests()
        self.assertEqual([(r["path"], r["endpoint"], r["mailbox"], r["uid"]) for r in requests], [
            (f"/api/mail/mailboxes/{encoded}/messages?folder=inbox&limit=1",
             "mailbox_messages", hostile, None),
            (f"/api/mail/mailboxes/{encoded}/messages/1?folder=inbox", "mail", hostile, "1"),
            (f"/api/mail/mailboxes/{hostile}/messages?folder=inbox", None, None, None),
            ("/signin", None, None, None),
        ])
        self.assertTrue(all(r["authorized"] for r in requests))
        self.assertEqual(requests[0]["query"], {"folder": ["inbox"], "limit": ["1"]})

    def test_notification_links_open_the_matching_view(self):
        self.session.set_conversation(42, unread=1, last_message="<b>hi</b>",
                                      members=[{"username": "Борис"}])
        cases = [
            ("/?mobile_open=dm&conversation=42",
             ['data-view="dm" data-conversation="42"', '<h1>Messages</h1>',
              '<li data-conversation="42" aria-current="true">', "&lt;b&gt;hi&lt;/b&gt;"]),
            ("/?mobile_open=news&post=1", ['data-view="news" data-post="1"',
                                           '<article class="card" data-post="1" aria-current']),
            ("/?mobile_open=mail&mailbox=main&uid=1",
             ['data-view="mail" data-mailbox="main" data-uid="1"',
              '<li data-uid="1" aria-current="true">']),
            ("/?mobile_open=achievements&game=%22g%22", ['data-view="achievements" '
                                                         'data-game="&quot;g&quot;"']),
            ("/?mobile_open=saves&game=9", ['data-view="saves" data-game="9"']),
            ("/?mobile_open=unknown", ["Welcome back to the club."]),
        ]
        for target, expected in cases:
            with self.subTest(target=target):
                status, page = self.get(target, token=None)
                self.assertEqual(status, 200)
                for text in expected:
                    self.assertIn(text, page)

    def test_toast_windows_are_told_apart_by_role_and_placed_where_asked(self):
        session = self.session
        x, y, width, height = session.work_area()
        left, top = x + width - 18 - 340, y + height - 18 - 92
        windows = subprocess.Popen([SYSTEM_PYTHON, "-c", SHOW_WINDOWS, MAIN_TITLE, str(left),
                                    str(top)], env=session.env, stdout=subprocess.PIPE)
        try:
            self.assertEqual(windows.stdout.readline(), b"shown\n")

            def viewable_titled() -> int:
                infos = (session.window_info(w) for w in session.find_windows(MAIN_TITLE))
                return sum(1 for info in infos if info is not None and info.viewable)
            wait_for("both windows on screen", lambda: viewable_titled() == 2, 30)
            (toast,) = session.wait_for_toasts(1, timeout=30)
            self.assertEqual((toast.role, toast.number), ("toast-7", 7))
            self.assertEqual((toast.x, toast.y, toast.width, toast.height),
                             (left, top, 340, 92))
        finally:
            windows.terminate()
            windows.wait(10)
            windows.stdout.close()
        session.wait_for_toasts(0, timeout=30)


if __name__ == "__main__":
    unittest.main()
