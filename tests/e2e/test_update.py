"""End-to-end test of the self-update from a build folder: the real client under Xvfb against the
demo service, which publishes version 0.3.0 with a Debian package of it. The background check
offers the update, the panel shows the download's progress and then the restart button, which
installs nothing, since this copy of the client is not the packaged one: the panel says so and the
client keeps running. The install through PackageKit is test_linux_update's."""

import time
import unittest

from harness import CLICK_UPDATE_PRIMARY, UPDATE_PROMPT_TIMEOUT_S, Session, wait_for

PACKAGE = "qor-club-desktop_0.3.0_amd64.deb"
DOWNLOAD_TIMEOUT_S = 60

# Records every status text the panel shows from now on.
WATCH_STATUS = """
const status = document.querySelector("#qorDesktopUpdatePanel .qor-update-status");
window.qorSeenStatus = [];
new MutationObserver(() => window.qorSeenStatus.push(status.textContent))
    .observe(status, {childList: true, characterData: true, subtree: true});
return true;
"""



class UpdateTest(unittest.TestCase):
    def test_offer_download_and_refuse_to_install_outside_the_package(self):
        with Session() as session:
            session.start_client()
            session.wait_for_page_load()

            panel = session.update_panel

            offer = wait_for("the update offer", lambda: (
                p := panel()) and p["visible"] and p["primary"] == "Скачать обновление" and p,
                UPDATE_PROMPT_TIMEOUT_S)
            self.assertEqual(offer["status"], "Доступна версия 0.3.0")
            self.assertGreaterEqual(time.monotonic() - session.client_started_at, 6.0)

            session.eval(WATCH_STATUS)
            session.eval(CLICK_UPDATE_PRIMARY)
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
            package = folder / PACKAGE
            self.assertEqual(folder.stat().st_mode & 0o777, 0o700)
            self.assertEqual(package.stat().st_mode & 0o777, 0o600)

            # From a build folder nothing is installed: the panel says why, the client runs on.
            session.eval(CLICK_UPDATE_PRIMARY)
            outside = wait_for("the refusal outside the package", lambda: (
                p := panel()) and "из пакета" in p["status"] and p, 30)
            self.assertIsNone(outside["primary"])
            time.sleep(1)
            self.assertIsNone(session.client.poll(), "the client keeps running")
            self.assertTrue(package.exists())


if __name__ == "__main__":
    unittest.main()
