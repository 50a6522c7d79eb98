"""End-to-end test of the self-update: the real client under Xvfb against the demo service, which
publishes version 0.3.0 and an installer stand-in that records its arguments beside itself. The
background check offers the update, the panel shows the download's progress and then the restart
button; a file changed after the download is refused, the verified one is started with "/S"
"/UPDATE" and the client exits with status 0."""

import time
import unittest

from harness import Session, wait_for

INSTALLER = "QOR-CLUB-Velt-Setup-0.3.0-x64.exe"
# The background check runs 6 seconds after start; the page may still be loading then.
PROMPT_TIMEOUT_S = 60
DOWNLOAD_TIMEOUT_S = 60

READ_PANEL = """
const panel = document.getElementById("qorDesktopUpdatePanel");
if (!panel) {
  return null;
}
const primary = panel.querySelector('[data-action="primary"]');
return {
  visible: panel.classList.contains("visible"),
  status: panel.querySelector(".qor-update-status").textContent,
  primary: primary.style.display === "none" ? null : primary.textContent,
  disabled: primary.disabled,
};
"""

# Records every status text the panel shows from now on.
WATCH_STATUS = """
const status = document.querySelector("#qorDesktopUpdatePanel .qor-update-status");
window.qorSeenStatus = [];
new MutationObserver(() => window.qorSeenStatus.push(status.textContent))
    .observe(status, {childList: true, characterData: true, subtree: true});
return true;
"""

CLICK_PRIMARY = 'document.querySelector("#qorDesktopUpdatePanel [data-action=primary]").click();'


class UpdateTest(unittest.TestCase):
    def test_offer_download_refuse_tampered_file_and_install(self):
        with Session() as session:
            session.start_client()
            session.wait_for_page_load()

            def panel():
                return session.eval(READ_PANEL)

            offer = wait_for("the update offer", lambda: (
                p := panel()) and p["visible"] and p["primary"] == "Скачать обновление" and p,
                PROMPT_TIMEOUT_S)
            self.assertEqual(offer["status"], "Доступна версия 0.3.0")
            self.assertGreaterEqual(time.monotonic() - session.client_started_at, 6.0)

            session.eval(WATCH_STATUS)
            session.eval(CLICK_PRIMARY)
            ready = wait_for("the restart button", lambda: (
                p := panel()) and p["primary"] == "Перезапустить и обновить" and p,
                DOWNLOAD_TIMEOUT_S)
            self.assertEqual(ready["status"], "Обновление скачано. Установить сейчас?")
            self.assertFalse(ready["disabled"])
            seen = session.eval("return window.qorSeenStatus;")
            progress = [s for s in seen if s.startswith("Скачано ")]
            self.assertTrue(progress, seen)
            self.assertTrue(all(s.endswith(" из 4.0 МБ") for s in progress), progress)
            self.assertEqual(progress[-1], "Скачано 4.0 из 4.0 МБ")
            self.assertIn("Проверяем целостность…", seen)

            folder = session.runtime_dir / "QOR CLUB Updates"
            installer = folder / INSTALLER
            record = folder / (INSTALLER + ".args")
            self.assertEqual(folder.stat().st_mode & 0o777, 0o700)
            self.assertEqual(installer.stat().st_mode & 0o777, 0o700)
            verified = installer.read_bytes()

            # Changed after its checksum was verified: not started, the client keeps running.
            installer.write_bytes(verified + b"\necho tampered\n")
            session.eval(CLICK_PRIMARY)
            time.sleep(2)
            self.assertIsNone(session.client.poll(), "the client keeps running")
            self.assertFalse(record.exists())

            installer.write_bytes(verified)
            # This click ends the client, and the page with it: the page answers first.
            session.eval(f"setTimeout(() => {{ {CLICK_PRIMARY} }}, 100);")
            status = session.client.wait(timeout=30)
            self.assertEqual(status, 0)
            wait_for("the installer's record", record.exists, 30)
            self.assertEqual(record.read_text(), "/S\n/UPDATE\n")


if __name__ == "__main__":
    unittest.main()
