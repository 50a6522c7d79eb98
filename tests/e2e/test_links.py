"""End-to-end tests of deep links, the single running instance, the scheme registration and the
navigation policy: the real client under Xvfb against the demo service. The system opener is a
recording handler registered in the session's private XDG folders for http, https and mailto."""

import configparser
import json
import shutil
import subprocess
import time
import unittest
from urllib.parse import quote

from harness import OUTSIDE_IP, Session, client_path, wait_for
from test_bridge import invoke_script

APP_ID = "club.qor.desktop"
RECORDED_SCHEMES = ("http", "https", "mailto", "tel")
# Outside addresses sent without the user's gesture go one per this many seconds.
UNGESTURED_OPEN_GAP_S = 5
# A form the page's script posts to an address (%s) by itself, with a secret field.
POSTED_FORM = """(() => {
    const form = Object.assign(document.createElement("form"), {method: "post", action: "%s"});
    form.append(Object.assign(document.createElement("input"),
                              {name: "secret", value: "s3cret"}));
    document.body.append(form);
    form.submit();
})()"""


def click_through(session: Session, element: str, button: str = "1") -> None:
    """Lays element (the script's expression for a new element) over the whole page and clicks
    it with the pointer: a real user gesture, which the engine's popup blocking wants."""
    session.eval(f"""
        const el = {element};
        el.id = "e2eCover"; el.textContent = "cover";
        el.style.cssText = "position:fixed;inset:0;z-index:2147483647;display:block";
        document.body.append(el);""")
    window = session.wait_for_window()
    session.xdotool("mousemove", str(window.x + 400), str(window.y + 400), "click", button)


def outside_requests(session: Session) -> list[dict]:
    server = f"{OUTSIDE_IP}:{session.outside_port}"
    return [r for r in session.requests() if r["server"] == server]


class LinksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session(accessibility=True).__enter__()
        cls.addClassCleanup(cls.session.__exit__, None, None, None)
        session = cls.session
        cls.record = session.record_opened(
            [f"x-scheme-handler/{s}" for s in RECORDED_SCHEMES], "# kept as it is\n")
        session.start_client()
        session.wait_for_window()
        session.wait_for_driver_page(session.service_origin + "/")

    def setUp(self):
        self.fresh_page("root")

    def opened(self) -> list[str]:
        return self.record.read_text().splitlines() if self.record.exists() else []

    def wait_opened(self, url: str) -> None:
        wait_for(f"{url} at the system opener", lambda: url in self.opened(), 30)

    def assert_still_on_root(self) -> None:
        time.sleep(1)
        pages = [p for p in self.session.driver_pages() if p["live"] and p["frame"] == "top"]
        self.assertEqual(pages[-1]["id"], self.root["id"], "the main window stayed where it was")

    def fresh_page(self, tag: str) -> None:
        """Opens a new page of the site through a second start. A page that began to leave (a
        cancelled navigation) keeps its page driver quiet, so it cannot be sent on by script."""
        session = self.session
        known = {p["id"] for p in session.driver_pages()}
        subprocess.run([str(client_path()), f"qorclub:?page={tag}"], env=session.client_env(),
                       check=True, timeout=30)
        self.root = session.wait_for_driver_page(f"{session.service_origin}/?page={tag}",
                                                 not_in=known)
        self.record.unlink(missing_ok=True)

    def click_through(self, element: str, button: str = "1") -> None:
        click_through(self.session, element, button)

    def test_the_scheme_is_registered_and_other_handlers_stay(self):
        entry = configparser.ConfigParser(interpolation=None)
        # A build outside the package registers under an id of its own.
        entry.read(self.session.data_home / "applications" / f"{APP_ID}.local.desktop")
        desktop = entry["Desktop Entry"]
        self.assertEqual(desktop["MimeType"], "x-scheme-handler/qorclub;")
        self.assertEqual(desktop["Exec"], f'"{client_path()}" %u')
        self.assertEqual(desktop["Icon"], APP_ID)
        text = (self.session.config_home / "mimeapps.list").read_text()
        self.assertIn("# kept as it is", text)
        mimeapps = configparser.ConfigParser(interpolation=None)
        mimeapps.read_string(text)
        defaults = mimeapps["Default Applications"]
        self.assertEqual(defaults["x-scheme-handler/qorclub"], f"{APP_ID}.local.desktop")
        self.assertEqual(defaults["x-scheme-handler/https"], "recorder.desktop")
        gio = subprocess.run(["gio", "mime", "x-scheme-handler/qorclub"], env=self.session.env,
                             capture_output=True, text=True, timeout=30)
        self.assertIn(f"{APP_ID}.local.desktop", gio.stdout.splitlines()[0])

    def test_a_second_start_hands_its_link_over_and_exits(self):
        session = self.session
        started = time.monotonic()
        second = subprocess.run([str(client_path()), "qorclub:?page=x"],
                                env=session.client_env(), capture_output=True, timeout=30)
        elapsed = time.monotonic() - started
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertLess(elapsed, 1.0)
        session.wait_for_page_load("/?page=x")
        self.assertTrue(session.wait_for_window().viewable)

    def test_outside_addresses_reach_the_system_opener(self):
        outside = self.session.outside_origin
        cases = {
            "link": ("/page-link", 'Object.assign(document.createElement("a"), {href: "%s"})'),
            "target=_blank": ("/blank-link", 'Object.assign(document.createElement("a"), '
                                             '{href: "%s", target: "_blank"})'),
            "window.open": ("/popup", 'Object.assign(document.createElement("div"), '
                                      '{onclick: () => window.open("%s")})'),
        }
        for name, (path, element) in cases.items():
            with self.subTest(name):
                self.fresh_page(path.strip("/"))
                self.click_through(element % (outside + path))
                self.wait_opened(outside + path)
                self.assert_still_on_root()

    def test_a_top_level_load_that_leaves_the_window_sends_nothing_to_its_host(self):
        session = self.session
        outside = session.outside_origin
        form = """(() => {
            const form = Object.assign(document.createElement("form"),
                                       {id: "out", method: "post", action: "%s"});
            form.append(Object.assign(document.createElement("input"),
                                      {name: "secret", value: "s3cret"}));
            document.body.append(form);
            const submit = Object.assign(document.createElement("button"), {type: "submit"});
            submit.setAttribute("form", "out");
            return submit;
        })()"""
        link = 'Object.assign(document.createElement("a"), {href: "%s"})'
        cases = {
            "link": ("/linked", link % (outside + "/linked")),
            "form sent with POST": ("/posted", form % (outside + "/posted")),
            "redirect": ("/redirected", link % (session.service_origin + "/away?path=redirected")),
        }
        server = f"{OUTSIDE_IP}:{session.outside_port}"
        for name, (path, element) in cases.items():
            with self.subTest(name):
                self.fresh_page(path.strip("/"))
                self.click_through(element)
                self.wait_opened(outside + path)
                self.assert_still_on_root()
                self.assertEqual(self.opened(), [outside + path])
                self.assertEqual([r for r in session.requests()
                                  if r["server"] == server and r["path"] == path], [])
        # A frame of a host the window does not show loads as before.
        framed = session.other_port_origin + "/?framed"
        self.fresh_page("framing")
        session.eval(f'document.body.append(Object.assign(document.createElement("iframe"), '
                     f'{{src: "{framed}"}}));')
        session.wait_for_driver_page(framed, frame="frame")

    def test_a_redirect_the_page_hides_with_the_history_api_is_still_stopped(self):
        """The page's script changes its address while its own load waits for a same-site
        redirect to the outside host (a 302, and a 307 that carries a POST body on)."""
        session = self.session
        outside = session.outside_origin
        away = session.service_origin + "/away?slow=2&path="
        cases = {
            "302": ("/g21?token=one-time", "location.assign(%s)" % json.dumps(
                away + quote("/g21?token=one-time", safe=""))),
            "307 POST": ("/g22", POSTED_FORM % (away + "g22&status=307")),
        }
        for name, (path, start) in cases.items():
            with self.subTest(name):
                # The redirect is sent out without a gesture: clear of the one before it.
                time.sleep(UNGESTURED_OPEN_GAP_S)
                self.fresh_page("hidden-" + name.split()[0])
                # The driver's answer leaves before the load starts.
                session.eval(f"""
                    setTimeout(() => {start}, 300);
                    setTimeout(() => history.pushState({{}}, "", "/pushed"), 900);
                    setTimeout(() => history.replaceState({{}}, "", "/replaced"), 1500);""")
                self.wait_opened(outside + path)
                self.assertEqual([r for r in outside_requests(session)
                                  if r["path"].startswith(path.split("?")[0])], [])

    def test_the_sites_own_script_hands_its_links_on_without_a_click(self):
        session = self.session
        session.eval("""
            setTimeout(async () => {
              await fetch("/");
              location.href = "mailto:site@example.org";
            }, 300);""")
        self.wait_opened("mailto:site@example.org")
        self.fresh_page("before-scripted")
        session.eval("""
            setTimeout(async () => {
              await fetch("/");
              location.href = "qorclub://ignored?page=scripted";
            }, 300);""")
        session.wait_for_page_load("/?page=scripted")
    def test_a_script_alone_opens_one_outside_address_and_a_click_still_opens_its_own(self):
        session = self.session
        outside = session.outside_origin
        # Long after the other tests' opens: none of them counts against this one.
        time.sleep(UNGESTURED_OPEN_GAP_S)
        dropped_before = session.client_log().count("without the user's gesture was dropped")
        session.eval(f"""
            for (let i = 0; i < 5; i++) {{
              setTimeout(() => location.assign("{outside}/scripted-" + i), 500 + 200 * i);
            }}""")
        self.wait_opened(outside + "/scripted-0")
        time.sleep(2)
        self.assertEqual(self.opened(), [outside + "/scripted-0"])
        self.assertEqual(
            session.client_log().count("without the user's gesture was dropped") - dropped_before, 4)
        # At once after them, the user's own click (on a page of its own: one that began to
        # leave is not scripted again).
        self.fresh_page("clicked")
        self.click_through('Object.assign(document.createElement("a"), {href: "%s"})'
                           % (outside + "/clicked"))
        self.wait_opened(outside + "/clicked")
        self.assert_still_on_root()

    def test_the_context_menu_opens_an_outside_link_in_the_browser_and_no_second_window(self):
        session = self.session
        url = session.outside_origin + "/from-menu"
        self.click_through('Object.assign(document.createElement("a"), {href: "%s"})' % url,
                           button="3")

        def menu() -> list[str] | None:
            items = [n["name"] for n in session.accessible_nodes() if n["role"] == "menu item"]
            return items or None
        items = wait_for("the link's context menu", menu, 30)
        self.assertEqual(items[0], "Открыть ссылку в браузере")
        self.assertIn("Copy Link Location", items)
        for gone in ("Open Link in New Window", "Download Linked File"):
            self.assertNotIn(gone, items)
        session.press_accessible_button("Открыть ссылку в браузере")
        self.wait_opened(url)
        self.assert_still_on_root()

    def test_an_allowed_host_opened_as_a_window_loads_in_the_main_window(self):
        session = self.session
        known = {p["id"] for p in session.driver_pages()}
        self.click_through('Object.assign(document.createElement("div"), '
                           f'{{onclick: () => window.open("{session.www_origin}/")}})')
        session.wait_for_driver_page(session.www_origin + "/", not_in=known)
        self.assertEqual(self.opened(), [])

    def test_a_deep_link_inside_the_site_maps_without_loading(self):
        self.click_through('Object.assign(document.createElement("a"), '
                           '{href: "qorclub://ignored/path?page=inside"})')
        self.session.wait_for_page_load("/?page=inside")
        self.assertEqual(self.opened(), [])

    def test_a_foreign_frame_cannot_launch_handlers_or_bring_the_window_forward(self):
        session = self.session
        embeds = session.navigate(session.service_origin + "/embeds")
        frame = session.wait_for_driver_page(session.other_port_origin + "/embedded",
                                             frame="frame")
        window = session.wait_for_window()
        session.close_window(window.id)
        wait_for("the main window to be hidden",
                 lambda: not getattr(session.window_info(window.id), "viewable", True), 30)
        # The frame's own script, no user gesture: each address in turn as its location.
        session.eval("""
            const addresses = ["mailto:frame@example.org", "tel:+100", "qorclub:?page=framed"];
            addresses.forEach((address, i) =>
                setTimeout(() => location.assign(address), 300 * (i + 1)));
        """, page=frame["id"])
        time.sleep(3)
        self.assertEqual(self.opened(), [])
        self.assertFalse(session.window_info(window.id).viewable, "the main window stayed hidden")
        self.assertFalse(any(p["href"].endswith("?page=framed") for p in session.driver_pages()))
        top = [p for p in session.driver_pages() if p["live"] and p["frame"] == "top"]
        self.assertEqual(top[-1]["id"], embeds["id"])

    def test_open_external_url(self):
        session = self.session
        got = session.eval(invoke_script("open_external_url", {"url": "mailto:someone@example.org"}))
        self.assertEqual(got, {"value": None})
        self.wait_opened("mailto:someone@example.org")
        refused = session.eval(invoke_script("open_external_url", {"url": "file:///etc/passwd"}))
        self.assertIn("protocol_not_allowed", refused["error"])
        time.sleep(1)
        self.assertEqual(self.opened(), ["mailto:someone@example.org"])


class WithoutTheGuardTest(unittest.TestCase):
    """The client run from a folder without its web-process extension beside it."""

    def test_outside_loads_are_refused_when_asked_for_and_a_click_goes_to_the_browser(self):
        with Session() as session:
            record = session.record_opened(["x-scheme-handler/http", "x-scheme-handler/https"])
            bare = session.root / "bare"
            bare.mkdir()
            client = bare / client_path().name
            shutil.copy2(client_path(), client)
            session.start_client(executable=client)
            session.wait_for_window()
            session.wait_for_driver_page(session.service_origin + "/")
            outside = session.outside_origin
            # The site's script, by itself: a form posted out, then a same-site redirect out.
            session.eval(f"""
                setTimeout(() => {POSTED_FORM % (outside + "/posted")}, 300);
                setTimeout(() => location.assign("/away?path=redirected"), 1300);""")
            time.sleep(4)
            self.assertEqual(outside_requests(session), [])
            # A fresh page: the one that began to leave keeps its page driver quiet.
            known = {p["id"] for p in session.driver_pages()}
            subprocess.run([str(client), "qorclub:?page=fresh"], env=session.client_env(),
                           check=True, timeout=30)
            session.wait_for_driver_page(session.service_origin + "/?page=fresh", not_in=known)
            click_through(session, 'Object.assign(document.createElement("a"), {href: "%s"})'
                          % (outside + "/clicked"))
            wait_for("the clicked address at the system opener",
                     lambda: record.exists() and record.read_text().splitlines(), 30)
            self.assertEqual(record.read_text().splitlines(), [outside + "/clicked"])
            self.assertEqual(outside_requests(session), [])
            self.assertEqual(session.client_log().count("has no navigation guard"), 1)


if __name__ == "__main__":
    unittest.main()
