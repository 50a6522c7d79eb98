"""End-to-end tests of downloads in the main window: the real client under Xvfb against the demo
service, with a private download folder (the session's user-dirs.dirs), the notification recorder
on the bus and a recording handler as the system opener for files and folders."""

import subprocess
import sys
import time
import unittest
from pathlib import Path
from urllib.parse import quote

from harness import SYSTEM_PYTHON, Session, client_path, wait_for

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "demo-service"))
from downloads import file_bytes  # noqa: E402

DEFAULT_SIZE = 4096
# The opener's recording handler takes these types.
RECORDED_TYPES = ("text/plain", "inode/directory")
SCREENSHOT = Path("/tmp/qor-downloads-notification.png")


class DownloadsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session(notifications=True).__enter__()
        cls.addClassCleanup(cls.session.__exit__, None, None, None)
        session = cls.session
        cls.folder = session.home / "Загрузки"
        (session.config_home / "user-dirs.dirs").write_text(
            'XDG_DOWNLOAD_DIR="$HOME/Загрузки"\n')
        cls.opened_record = session.record_opened(RECORDED_TYPES)
        session.start_client()
        session.wait_for_window()
        session.wait_for_driver_page(session.service_origin + "/")
        cls.pages = 0

    def setUp(self):
        self.seen = len(self.session.notifications())

    # Helpers.

    def files(self) -> dict[str, bytes | None]:
        """What the download folder holds: files with their bytes, anything else as None."""
        if not self.folder.exists():
            return {}
        return {p.name: p.read_bytes() if p.is_file() else None for p in self.folder.iterdir()}

    def fresh_page(self) -> dict:
        """Opens a new page of the site through a second start. A page whose link turned into a
        download began to leave: its page driver may have lost its poll."""
        session = self.session
        self.__class__.pages += 1
        known = {p["id"] for p in session.driver_pages()}
        subprocess.run([str(client_path()), f"qorclub:?page=dl-{self.pages}"],
                       env=session.client_env(), check=True, timeout=30)
        return session.wait_for_driver_page(
            f"{session.service_origin}/?page=dl-{self.pages}", not_in=known)

    def click(self, href: str, download: str | None = None) -> None:
        """On a fresh page, lays a link to href over the whole page and clicks it with the
        pointer: a real user gesture. download: the link's download attribute, none when None."""
        page = self.fresh_page()
        attribute = "" if download is None else f"el.download = {download!r};"
        self.session.eval(f"""
            const el = document.createElement("a");
            el.href = {href!r}; {attribute}
            el.id = "e2eCover"; el.textContent = "cover";
            el.style.cssText = "position:fixed;inset:0;z-index:2147483647;display:block";
            document.body.append(el);""", page=page["id"])
        window = self.session.wait_for_window()
        self.session.xdotool("mousemove", str(window.x + 400), str(window.y + 400), "click", "1")

    def wait_for_file(self, name: str, content: bytes) -> None:
        wait_for(f"{name} in the download folder", lambda: self.files().get(name) == content, 60)

    def new_notifications(self, count: int) -> list[dict]:
        return self.session.wait_for_notifications(self.seen + count, timeout=60)[self.seen:]

    def wait_for_notice(self, title: str) -> dict:
        return wait_for(f"the notification {title!r}",
                        lambda: next((n for n in self.session.notifications()[self.seen:]
                                      if n["summary"] == title), None), 60)

    def press(self, notification: dict, label: str) -> None:
        """Presses the notification's button as the notification server does for the user."""
        actions = notification["actions"]
        self.session.click_notification(notification["id"], actions[actions.index(label) - 1])

    def start_file_manager(self) -> Path:
        """Starts a stand-in file manager (python-dbusmock) that answers ShowItems on the
        session bus; returns its log, where each call is a line."""
        session = self.session
        log = session.root / "file-manager.log"
        name, path = "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1"
        session._spawn("file-manager", [SYSTEM_PYTHON, "-m", "dbusmock", "--session", "-l",
                                        str(log), name, path, name])
        wait_for("the file manager on the bus", lambda: session._run(
            ["gdbus", "call", "--session", "-d", name, "-o", path, "-m",
             "org.freedesktop.DBus.Mock.AddMethod", name, "ShowItems", "ass", "", ""],
            check=False).returncode == 0, 20)
        return log

    def opened(self) -> list[str]:
        return (self.opened_record.read_text().splitlines()
                if self.opened_record.exists() else [])

    # Tests.

    def test_a_clicked_attachment_is_saved_announced_and_opened_from_its_notification(self):
        before = self.files()
        self.click("/files/guide?name=" + quote("Памятка клуба.txt"))
        self.wait_for_file("Памятка клуба.txt", file_bytes(DEFAULT_SIZE))
        done = self.wait_for_notice("Загрузка завершена")
        self.session.screenshot(SCREENSHOT)
        self.assertEqual(done["body"], "Памятка клуба.txt")
        self.assertEqual(done["actions"][1::2], ["Открыть", "Показать в папке"])
        started = self.new_notifications(1)[0]
        self.assertEqual(started["summary"], "Загрузка файла")
        self.assertTrue(started["body"].startswith("Памятка клуба.txt\nСкачано "))
        self.assertEqual(started["actions"][1::2], ["Отменить"])
        self.assertEqual(done["replaces_id"], started["id"], "one notification, brought up to date")
        self.assertEqual(set(self.files()) - set(before), {"Памятка клуба.txt"},
                         "no partial file stays beside it")

        path = self.folder / "Памятка клуба.txt"
        self.press(done, "Открыть")
        # GIO hands a local file over as its path.
        wait_for("the file at the system opener", lambda: str(path) in self.opened(), 30)
        # No file manager on the private bus: the folder itself is opened.
        self.press(done, "Показать в папке")
        wait_for("the folder at the system opener",
                 lambda: str(self.folder) in self.opened(), 30)
        # With a file manager on the bus the file is shown selected in its folder.
        shown = self.start_file_manager()
        self.press(done, "Показать в папке")
        wait_for("ShowItems at the file manager",
                 lambda: "ShowItems" in shown.read_text() and path.as_uri() in shown.read_text(),
                 30)
        self.assertEqual(self.opened().count(str(self.folder)), 1)

    def test_a_taken_name_gets_a_number_and_an_evil_name_stays_in_the_folder(self):
        self.folder.mkdir(exist_ok=True)
        (self.folder / "notes.txt").write_bytes(b"the user's own notes\n")
        for number in (1, 2):
            self.click("/files/notes?name=notes.txt")
            self.wait_for_file(f"notes ({number}).txt", file_bytes(DEFAULT_SIZE))
        self.assertEqual((self.folder / "notes.txt").read_bytes(), b"the user's own notes\n")

        cases = {"../../x": "x", ".bashrc": "bashrc", "..": "download"}
        for suggested, saved in cases.items():
            with self.subTest(suggested):
                self.click(f"/files/evil?size=100&name={quote(suggested)}")
                self.wait_for_file(saved, file_bytes(100))
        self.assertFalse((self.session.home / ".bashrc").exists())
        self.assertFalse((self.session.home / "x").exists())
        self.assertFalse((self.session.root / "x").exists())

    def test_the_download_attribute_and_the_sites_own_blob_are_saved(self):
        self.click("/files/linked?size=300", download="Связанный файл.txt")
        self.wait_for_file("Связанный файл.txt", file_bytes(300))
        # The site's script after a fetch: no gesture, a blob of the site's origin.
        page = self.fresh_page()
        self.session.eval("""
            const blob = new Blob(["made by the site\\n"], {type: "text/plain"});
            const link = Object.assign(document.createElement("a"),
                                       {href: URL.createObjectURL(blob), download: "site.txt"});
            document.body.append(link);
            link.click();""", page=page["id"])
        self.wait_for_file("site.txt", b"made by the site\n")
        # The same with the service's address: the site's own page asks for it (its Referer).
        self.session.eval("""
            const link = Object.assign(document.createElement("a"),
                                       {href: "/files/scripted?size=200", download: "scripted.txt"});
            document.body.append(link);
            setTimeout(() => link.click(), 100);""", page=page["id"])
        self.wait_for_file("scripted.txt", file_bytes(200))

    def test_a_foreign_frame_cannot_download_without_the_users_gesture(self):
        session = self.session
        self.fresh_page()
        session.navigate(session.service_origin + "/embeds")
        frame = session.wait_for_driver_page(session.other_port_origin + "/embedded",
                                             frame="frame")
        before = self.files()
        session.eval(f"""
            const blob = new Blob(["made by the frame\\n"], {{type: "text/plain"}});
            const links = [
              {{href: URL.createObjectURL(blob), download: "frame-blob.txt"}},
              {{href: "{session.service_origin}/files/framed?name=frame-file.txt",
                download: "frame-file.txt"}},
            ];
            links.forEach((fields, i) => setTimeout(() => {{
              const link = Object.assign(document.createElement("a"), fields);
              document.body.append(link);
              link.click();
            }}, 300 * i));""", page=frame["id"])
        time.sleep(4)
        self.assertEqual(self.files(), before)
        self.assertEqual(session.client_log().count("may not start was refused"), 2)

    def test_one_click_in_a_foreign_frame_saves_one_file(self):
        session = self.session
        self.fresh_page()
        session.navigate(session.service_origin + "/embeds")
        frame = session.wait_for_driver_page(session.other_port_origin + "/embedded",
                                             frame="frame")
        box = session.eval('const r = document.getElementById("partner")'
                           '.getBoundingClientRect(); return [r.x, r.y, r.width, r.height];')
        before = self.files()
        refused = session.client_log().count("may not start was refused")
        # The frame's click handler starts five downloads in hidden frames of its own.
        session.eval(f"""
            const cover = document.createElement("div");
            cover.style.cssText = "position:fixed;inset:0;z-index:2147483647";
            cover.addEventListener("click", () => {{
              for (let i = 0; i < 5; i++) {{
                const hidden = document.createElement("iframe");
                hidden.style.display = "none";
                hidden.src = "{session.service_origin}/files/burst?size=100&name=burst-" + i +
                             ".txt";
                document.body.append(hidden);
              }}
            }});
            document.body.append(cover);""", page=frame["id"])
        window = session.wait_for_window()
        session.xdotool("mousemove", str(round(window.x + box[0] + box[2] / 2)),
                        str(round(window.y + box[1] + box[3] / 2)), "click", "1")
        wait_for("one file of the burst",
                 lambda: set(self.files()) - set(before), 60)
        time.sleep(3)
        saved = set(self.files()) - set(before)
        self.assertEqual(len(saved), 1, saved)
        self.assertTrue(saved.pop().startswith("burst-"))
        self.assertEqual(session.client_log().count("may not start was refused") - refused, 4)

    def test_a_link_planted_under_the_partial_files_name_is_not_followed(self):
        self.folder.mkdir(exist_ok=True)
        target = self.session.root / "elsewhere.txt"
        target.write_bytes(b"not the download's\n")
        planted = self.folder / "planted.txt.wkdownload"
        planted.symlink_to(target)
        self.click("/files/planted?size=300&name=planted.txt")
        self.wait_for_notice("Загрузка завершена")
        self.assertEqual(target.read_bytes(), b"not the download's\n")
        self.wait_for_file("planted.txt", file_bytes(300))
        self.assertFalse((self.folder / "planted.txt").is_symlink())
        self.assertTrue(planted.is_symlink())
        planted.unlink()

    def test_a_broken_download_leaves_no_file_and_says_so(self):
        before = self.files()
        self.click("/files/broken?size=65536&cut=1&name=broken.bin")
        failed = self.wait_for_notice("Не удалось загрузить файл")
        self.assertEqual(failed["body"], "broken.bin")
        time.sleep(1)
        self.assertEqual(self.files(), before)

    def test_a_download_cancelled_from_its_notification_leaves_no_file(self):
        before = self.files()
        self.click("/files/slow?size=4194304&slow=1&name=slow.bin")
        started = self.wait_for_notice("Загрузка файла")
        # A second file of that name while the first still arrives gets a name of its own.
        self.click("/files/quick?size=500&name=slow.bin")
        self.wait_for_file("slow (1).bin", file_bytes(500))
        self.press(started, "Отменить")
        cancelled = self.wait_for_notice("Загрузка отменена")
        self.assertEqual(cancelled["body"], "slow.bin")
        time.sleep(1)
        self.assertEqual(self.files(), {**before, "slow (1).bin": file_bytes(500)})

    def test_buttons_answer_only_the_clients_own_notifications_under_their_own_keys(self):
        self.click("/files/own?name=own.txt")
        self.wait_for_file("own.txt", file_bytes(DEFAULT_SIZE))
        done = self.wait_for_notice("Загрузка завершена")
        self.assertEqual(done["body"], "own.txt")
        actions = done["actions"]
        open_key = actions[actions.index("Открыть") - 1]
        keys = actions[0::2]
        self.assertEqual(len(set(keys)), len(keys))
        self.assertTrue(all(len(key) >= 32 for key in keys), keys)
        opened_before = self.opened()
        # Another program's notification with the real key, and guessed keys on the real one:
        # the server broadcasts ActionInvoked to every client.
        self.session.click_notification(987654, open_key)
        self.session.click_notification(done["id"] + 1, open_key)
        for guess in ["1", "2", "3", "4", "5", "6", "7", "8", "9", "default"]:
            self.session.click_notification(done["id"], guess)
        # The real press comes after them on the bus: once it has acted, they have been seen.
        self.press(done, "Открыть")
        path = str(self.folder / "own.txt")
        wait_for("the file at the system opener", lambda: path in self.opened(), 30)
        time.sleep(1)
        self.assertEqual(self.opened()[len(opened_before):], [path], "no other press acted")


class GtkNotificationsTest(unittest.TestCase):
    """Where org.gtk.Notifications takes GNotification's calls (a desktop shell's own service)."""

    def test_the_download_notification_replaces_itself_and_carries_its_buttons(self):
        with Session() as session:
            session.start_notification_recorder(gtk=True)
            (session.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/dl"\n')
            session.start_client()
            session.wait_for_window()
            session.wait_for_driver_page(session.service_origin + "/")
            # The site's script sends the page to the file: the top document's own load, once the
            # driver's answer has left (a load that starts ends the page's requests in flight).
            session.eval("""
                setTimeout(() => location.assign("/files/gtk?name=gtk.txt"), 500);""")
            wait_for("gtk.txt in the download folder",
                     lambda: (session.home / "dl" / "gtk.txt").is_file(), 60)

            def added() -> list[dict]:
                return [c for c in session.notification_calls()
                        if c["method"] == "AddNotification"]
            wait_for("the finished notification",
                     lambda: any(c["notification"]["title"] == "Загрузка завершена"
                                 for c in added()), 60)
            started, done = added()[0], added()[-1]
            self.assertEqual(started["notification"]["title"], "Загрузка файла")
            self.assertEqual(started["id"], done["id"])
            self.assertEqual(done["notification"]["body"], "gtk.txt")
            self.assertEqual([b["label"] for b in done["notification"]["buttons"]],
                             ["Открыть", "Показать в папке"])
            self.assertEqual({b["action"] for b in done["notification"]["buttons"]},
                             {"app.notification-button"})


if __name__ == "__main__":
    unittest.main()
