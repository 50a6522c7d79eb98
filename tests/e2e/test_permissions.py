"""End-to-end tests of the site's permission requests in the main window: the real client under
Xvfb against the demo service, the question read and answered over the accessibility bus, the
answers kept across a restart, and the site's notifications on the recording notification
server."""

import json
import time
import unittest

from harness import Session, wait_for

PROMPT_TITLE = "Запрос разрешения"
NOTIFICATIONS_QUESTION = "Сайт 127.0.0.1 запрашивает разрешение показывать уведомления"
LOCATION_QUESTION = "Сайт 127.0.0.1 запрашивает доступ к вашему местоположению"
TIMEOUT_S = 60

# The engine asks for notifications only from a user's gesture: see click_to().
ASK_NOTIFICATIONS = "window.asked = Notification.requestPermission();"
ASK_LOCATION = """
    window.asked = new Promise(resolve => navigator.geolocation.getCurrentPosition(
        () => resolve("position"), error => resolve(`error ${error.code}`)));
    return null;"""
# error.code 1 is PERMISSION_DENIED; an allowed request fails later (no location source here).
LOCATION_REFUSED = "error 1"
ANSWER = "return window.asked ? await window.asked : null;"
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

    def click_to(self, session: Session, script: str, page: str, left: int = 0,
                 top: int = 0) -> None:
        """Runs script in the driver page from a real click: a button over the page's top left
        corner runs it, and xdotool clicks it. left and top place the page (a frame) in the main
        window."""
        session.eval(f"""
            const button = document.createElement("button");
            button.textContent = "ask";
            button.style.cssText = "position:fixed;left:0;top:0;width:120px;height:60px;"
                + "z-index:2147483647";
            button.onclick = () => {{ button.remove(); {script} }};
            document.body.append(button);
            return null;""", page=page)
        main = session.wait_for_window()
        session.xdotool("mousemove", "--sync", str(main.x + left + 60), str(main.y + top + 30),
                        "click", "1")

    def answer_in(self, session: Session, page: str) -> object:
        """The page's answer to its last request, once it has one."""
        return wait_for("the page's answer", lambda: session.eval(ANSWER, page=page), TIMEOUT_S)

    def query(self, session: Session, name: str, page: str) -> str:
        return session.eval(QUERY % json.dumps(name), page=page)

    def start(self, session: Session) -> str:
        """Starts the client and answers its page's id; a page of an earlier run may still be
        listed as live."""
        known = [p["id"] for p in session.driver_pages()]
        session.start_client()
        session.wait_for_window()
        return session.wait_for_driver_page(session.service_origin + "/", not_in=known)["id"]

    def test_answers_are_asked_once_and_kept_across_a_restart(self):
        with Session(notifications=True, accessibility=True) as session:
            page = self.start(session)
            self.assertEqual(session.eval("return Notification.permission;", page=page),
                             "default")
            self.assertEqual(self.query(session, "notifications", page), "prompt")

            self.click_to(session, ASK_NOTIFICATIONS, page)
            self.wait_for_prompt(session, NOTIFICATIONS_QUESTION)
            self.answer(session, "Разрешить")
            self.assertEqual(self.answer_in(session, page), "granted")
            self.assertEqual(self.query(session, "notifications", page), "granted")

            session.eval(ASK_LOCATION, page=page)
            self.wait_for_prompt(session, LOCATION_QUESTION)
            self.answer(session, "Запретить")
            self.assertEqual(self.answer_in(session, page), LOCATION_REFUSED)
            self.assertEqual(self.query(session, "geolocation", page), "denied")

            kept = json.loads((session.data_dir / "permissions.json").read_text())
            self.assertEqual(kept, {session.service_origin: {"geolocation": "deny",
                                                             "notifications": "allow"}})

            session.stop_client()
            page = self.start(session)
            self.assertEqual(session.eval("return Notification.permission;", page=page),
                             "granted")
            self.assertEqual(self.query(session, "notifications", page), "granted")
            # The engine reports a kept refusal as "prompt" until the document itself is refused.
            self.assertEqual(self.query(session, "geolocation", page), "prompt")
            self.click_to(session, ASK_NOTIFICATIONS, page)
            self.assertEqual(self.answer_in(session, page), "granted")
            session.eval(ASK_LOCATION, page=page)
            self.assertEqual(self.answer_in(session, page), LOCATION_REFUSED)
            time.sleep(1)
            self.assertEqual(self.prompts(session), [], "a kept answer was asked again")

            # The site's notification reaches the desktop, and its click the page.
            session.eval("""
                window.clicks = 0;
                const shown = new Notification("Новое сообщение", {body: "Анна: привет"});
                shown.onclick = () => { window.clicks += 1; };
                return null;""", page=page)
            (shown,) = session.wait_for_notifications(1)
            self.assertEqual((shown["summary"], shown["body"], shown["actions"]),
                             ("Новое сообщение", "Анна: привет", ["default", ""]))
            main = session.wait_for_window()
            session.xdotool("windowminimize", str(main.id))
            wait_for("the main window to be minimised",
                     lambda: not session.window_info(main.id).viewable, TIMEOUT_S)
            session.click_notification(shown["id"])
            wait_for("the page to see the click",
                     lambda: session.eval("return window.clicks;", page=page) == 1, TIMEOUT_S)
            wait_for("the main window back on screen",
                     lambda: session.window_info(main.id).viewable, TIMEOUT_S)

    def test_closing_the_question_refuses_once_and_frames_of_other_origins_are_never_asked(self):
        with Session(notifications=True, accessibility=True) as session:
            page = self.start(session)
            session.eval(ASK_LOCATION, page=page)
            self.wait_for_prompt(session, LOCATION_QUESTION)
            session.close_window(self.prompts(session)[0])
            wait_for("the dialog to close", lambda: not self.prompts(session), TIMEOUT_S)
            self.assertEqual(self.answer_in(session, page), LOCATION_REFUSED)
            self.assertFalse((session.data_dir / "permissions.json").exists())
            # The engine keeps the refusal for the document: the next one is asked again.
            page = session.navigate(session.service_origin + "/")["id"]
            session.eval(ASK_LOCATION, page=page)
            self.wait_for_prompt(session, LOCATION_QUESTION)
            session.close_window(self.prompts(session)[0])
            self.assertEqual(self.answer_in(session, page), LOCATION_REFUSED)

            embeds = session.navigate(session.service_origin + "/embeds")["id"]
            partner = session.wait_for_driver_page(session.other_port_origin + "/embedded",
                                                   frame="frame")["id"]
            frame = session.eval("""
                const frame = document.getElementById("partner").getBoundingClientRect();
                return [Math.round(frame.left), Math.round(frame.top)];""", page=embeds)
            self.click_to(session, ASK_NOTIFICATIONS, partner, *frame)
            self.assertEqual(self.answer_in(session, partner), "denied")
            session.eval(ASK_LOCATION, page=partner)
            self.assertEqual(self.answer_in(session, partner), LOCATION_REFUSED)
            self.assertEqual(self.prompts(session), [], "a foreign frame was asked for")
            # The page itself is still asked.
            self.click_to(session, ASK_NOTIFICATIONS, embeds)
            self.wait_for_prompt(session, NOTIFICATIONS_QUESTION)
            self.answer(session, "Разрешить")
            self.assertEqual(self.answer_in(session, embeds), "granted")


if __name__ == "__main__":
    unittest.main()
