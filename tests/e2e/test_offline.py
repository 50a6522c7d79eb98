"""End-to-end tests of the main window when the service cannot be reached: the client's own page,
read as assistive technology reads it, and its recovery without any user action."""

import json
import socket
import subprocess
import threading
import time
import unittest
from pathlib import Path

from harness import SERVICE_IPS, SERVICE_PORT, Session, wait_for

SCREENSHOTS = Path("/tmp") / "qor-e2e-screenshots"
TOKEN = "e2e-offline-token"
HEADING = "Нет соединения с QOR CLUB"
TITLE_BAR = ["—", "□", "×"]


def signed_in(session: Session) -> None:
    session.data_dir.mkdir(parents=True, exist_ok=True)
    (session.data_dir / "session.json").write_text(json.dumps({"token": TOKEN}))


def texts(session: Session) -> list[str]:
    return [node["text"] or node["name"] for node in session.accessible_nodes()]


def wait_for_offline_page(session: Session, reason: str) -> list[dict]:
    """The offline page's nodes once it shows the heading and a reason containing `reason`."""
    def probe() -> list[dict] | None:
        nodes = session.accessible_nodes()
        shown = [node["text"] or node["name"] for node in nodes]
        return nodes if HEADING in shown and any(reason in t for t in shown) else None
    return wait_for("the offline page", probe, timeout=90, interval=0.5)


def buttons(nodes: list[dict]) -> list[str]:
    """The push buttons of the page (not of the window's own widgets)."""
    top = next(i for i, node in enumerate(nodes) if node["role"] == "document web")
    page = []
    for node in nodes[top + 1:]:
        if node["depth"] <= nodes[top]["depth"]:
            break
        page.append(node)
    return [node["name"] for node in page if node["role"] == "push button"]


class Refusing:
    """Takes the service's address and port and hangs up on every connection, recording when
    each came: a service that does not answer."""

    def __init__(self) -> None:
        self.times: list[float] = []
        self.socket = socket.create_server((SERVICE_IPS[0], SERVICE_PORT))
        self.socket.settimeout(0.2)
        self.open = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self) -> None:
        while self.open:
            try:
                connection, _ = self.socket.accept()
            except socket.timeout:
                continue
            self.times.append(time.monotonic())
            connection.close()

    def close(self) -> None:
        self.open = False
        self.thread.join()
        self.socket.close()


def attempts(times: list[float]) -> list[float]:
    """Connection times grouped into attempts: connections less than a second apart are one."""
    grouped: list[float] = []
    for t in times:
        if not grouped or t - grouped[-1] > 1.0:
            grouped.append(t)
    return grouped


class OfflinePageTest(unittest.TestCase):
    def test_a_start_without_the_service_shows_the_page_and_the_site_comes_by_itself(self):
        with Session(service=False, accessibility=True) as session:
            signed_in(session)
            session.start_client()
            window = session.wait_for_window()
            nodes = wait_for_offline_page(session, "Сервис не отвечает")
            self.assertEqual(buttons(nodes), TITLE_BAR + ["Повторить"])
            SCREENSHOTS.mkdir(exist_ok=True)
            session.screenshot(SCREENSHOTS / "offline.png")

            session.press_accessible_button("×")
            wait_for("the main window to be hidden",
                     lambda: not getattr(session.window_info(window.id), "viewable", True),
                     timeout=30)

            session.start_demo_service()
            started = time.monotonic()
            report = session.wait_for_page_load(timeout=75)
            # The retries run 2, 4, 8, 16, 32 s apart: the service is found by the next one.
            self.assertLess(time.monotonic() - started, 70)
            self.assertEqual(report["body"].get("event"), "load")
            self.assertEqual(session.eval("return localStorage.getItem('qor_token');"), TOKEN)
            self.assertEqual(session.eval("return typeof window.QORDesktop;"), "object")
            info = session.window_info(window.id)
            self.assertFalse(info.viewable, "a retry showed the hidden window")
            # Start-up went on from the failed first load: the tray is there.
            session.tray_menu()

    def test_the_wait_between_retries_grows_until_the_service_comes(self):
        with Session(service=False) as session:
            refusing = Refusing()
            try:
                session.start_client()
                session.wait_for_window()
                time.sleep(40)
            finally:
                refusing.close()
            session.start_demo_service()
            session.wait_for_page_load(timeout=90)

            tried = attempts(refusing.times)
            gaps = [b - a for a, b in zip(tried, tried[1:])]
            # 2, 4, 8, 16 s apart, not a storm: about five attempts in the 40 s.
            self.assertGreaterEqual(len(tried), 4, tried)
            self.assertLessEqual(len(tried), 7, tried)
            self.assertEqual(sorted(gaps), gaps, "the wait never shrinks")
            self.assertGreater(gaps[-1], 2 * gaps[0], gaps)

    def test_an_untrusted_certificate_is_told_and_the_site_never_loads(self):
        with Session(accessibility=True) as session:
            other_ca = session.root / "other-ca.pem"
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                            str(session.root / "other-ca.key"), "-out", str(other_ca),
                            "-days", "1", "-subj", "/CN=Another CA"],
                           check=True, capture_output=True, timeout=60)
            session.start_client(env={"QOR_DEV_CA_FILE": str(other_ca)})
            session.wait_for_window()
            nodes = wait_for_offline_page(session, "Сертификат сервиса не прошёл проверку")
            self.assertEqual(buttons(nodes), TITLE_BAR + ["Повторить"],
                             "the page offers no way around the certificate")
            # A few retries later the site has still not been served.
            time.sleep(8)
            self.assertEqual([r for r in session.requests() if r["path"] == "/"], [])
            self.assertIn(HEADING, texts(session))


if __name__ == "__main__":
    unittest.main()
