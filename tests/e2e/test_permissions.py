"""End-to-end tests of the site's permission requests in the main window: the real client under
Xvfb against the demo service, the question read and answered over the accessibility bus, the
answers kept across a restart, and the site's notifications on the recording notification
server."""

import json
import time
import unittest

from harness import Session, wait_for

PROMPT_TITLE = "Запрос разрешения"
TIMEOUT_S = 60

ASK_NOTIFICATIONS = "window.asked = Notification.requestPermission(); return null;"
ASK_LOCATION = """
    window.asked = new Promise(resolve => navigator.geolocation.getCurrentPosition(
        () => resolve("position"), error => resolve(`error ${error.code}`)));
    return null;"""
# error.code 1 is PERMISSION_DENIED; an allowed request fails later (no location source here).
LOCATION_REFUSED = "error 1"
ANSWER = "return await window.asked;"
QUERY = "return (await navigator.permissions.query({name: %s})).state;"


class PermissionsTest(unittest.TestCase):
    def prompts(self, session: Session) -> list[int]:
        """The question dialogs on screen."""
        return [w for w in session.find_windows(PROMPT_TITLE)
                if getattr(session.window_info(w), "viewable", False)]

    def wait_for_prompt(self, session: Session, question: str) -> None:
        wait_for("the question dialog", lambda: self.prompts(session), TIMEOUT_S)
        wait_for(f"the question {question!r}",
                 lambda: any(question in (n["name"], n["text"])
                             for n in session.accessible_nodes()), TIMEOUT_S)

    def answer(self, session: Session, button: str) -> None:
        session.press_accessible_button(button)
        wait_for("the dialog to close", lambda: not self.prompts(session), TIMEOUT_S)

    def query(self, session: Session, name: str, **where) -> str:
        return session.eval(QUERY % json.dumps(name), **where)

    def start(self, session: Session) -> dict:
        session.start_client()
        session.wait_for_window()
        return session.wait_for_driver_page(session.service_origin + "/")

    def test_answers_are_asked_once_and_kept_across_a_restart(self):
        with Session(notifications=True, accessibility=True) as session:
            self.start(session)
            self.assertEqual(session.eval("return Notification.permission;"), "default")
            self.assertEqual(self.query(session, "notifications"), "prompt")

            session.eval(ASK_NOTIFICATIONS)
            self.wait_for_prompt(session,
                                 "Сайт 127.0.0.1 запрашивает разрешение показывать уведомления")
            self.answer(session, "Разрешить")
            self.assertEqual(session.eval(ANSWER), "granted")
            self.assertEqual(self.query(session, "notifications"), "granted")

            session.eval(ASK_LOCATION)
            self.wait_for_prompt(session,
                                 "Сайт 127.0.0.1 запрашивает доступ к вашему местоположению")
            self.answer(session, "Запретить")
            self.assertEqual(session.eval(ANSWER), LOCATION_REFUSED)
            self.assertEqual(self.query(session, "geolocation"), "denied")

            kept = json.loads((session.data_dir / "permissions.json").read_text())
            self.assertEqual(kept, {session.service_origin: {"geolocation": "deny",
                                                             "notifications": "allow"}})

            session.stop_client()
            self.start(session)
            self.assertEqual(session.eval("return Notification.permission;"), "granted")
            self.assertEqual(self.query(session, "notifications"), "granted")
            self.assertEqual(self.query(session, "geolocation"), "denied")
            session.eval(ASK_NOTIFICATIONS)
            self.assertEqual(session.eval(ANSWER), "granted")
            session.eval(ASK_LOCATION)
            self.assertEqual(session.eval(ANSWER), LOCATION_REFUSED)
            time.sleep(1)
            self.assertEqual(self.prompts(session), [], "a kept answer was asked again")

            # The site's notification reaches the desktop, and its click the page.
            session.eval("""
                window.clicks = 0;
                const shown = new Notification("Новое сообщение", {body: "Анна: привет"});
                shown.onclick = () => { window.clicks += 1; };
                return null;""")
            (shown,) = session.wait_for_notifications(1)
            self.assertEqual((shown["summary"], shown["body"], shown["actions"]),
                             ("Новое сообщение", "Анна: привет", ["default", ""]))
            main = session.wait_for_window()
            session.xdotool("windowminimize", str(main.id))
            wait_for("the main window to be minimised",
                     lambda: not session.window_info(main.id).viewable, TIMEOUT_S)
            session.click_notification(shown["id"])
            wait_for("the page to see the click",
                     lambda: session.eval("return window.clicks;") == 1, TIMEOUT_S)
            wait_for("the main window back on screen",
                     lambda: session.window_info(main.id).viewable, TIMEOUT_S)

    def test_closing_the_question_refuses_once_and_frames_of_other_origins_are_never_asked(self):
        with Session(notifications=True, accessibility=True) as session:
            self.start(session)
            session.eval(ASK_LOCATION)
            self.wait_for_prompt(session,
                                 "Сайт 127.0.0.1 запрашивает доступ к вашему местоположению")
            session.xdotool("key", "--window", str(self.prompts(session)[0]), "Escape")
            wait_for("the dialog to close", lambda: not self.prompts(session), TIMEOUT_S)
            self.assertEqual(session.eval(ANSWER), LOCATION_REFUSED)
            self.assertEqual(self.query(session, "geolocation"), "prompt")
            self.assertFalse((session.data_dir / "permissions.json").exists())

            embeds = session.navigate(session.service_origin + "/embeds")
            partner = session.wait_for_driver_page(session.other_port_origin + "/embedded",
                                                   frame="frame")
            self.assertEqual(session.eval("return await Notification.requestPermission();",
                                          page=partner["id"]), "denied")
            self.assertEqual(self.query(session, "notifications", page=partner["id"]), "denied")
            time.sleep(1)
            self.assertEqual(self.prompts(session), [], "a foreign frame was asked for")
            # The page itself is still asked.
            session.eval(ASK_NOTIFICATIONS, page=embeds["id"])
            self.wait_for_prompt(session,
                                 "Сайт 127.0.0.1 запрашивает разрешение показывать уведомления")
            self.answer(session, "Разрешить")
            self.assertEqual(session.eval(ANSWER, page=embeds["id"]), "granted")
            self.assertEqual(session.notifications(), [])


if __name__ == "__main__":
    unittest.main()
