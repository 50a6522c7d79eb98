"""End-to-end test of the self-update of an installed package, through the real PackageKit.

The client's package is installed at version 0.2.2 (the client of this build, under
/usr/bin/qor-club-desktop); the demo service publishes the same package repacked as 0.3.0, its
program saying so. A private system bus carries packagekitd (its apt backend installs for real,
so the test runs as root) and python-dbusmock's polkit stand-in. The client downloads the
package; a first install is refused by polkit (the reason shows in the panel, the client keeps
running, the file stays); the retry installs 0.3.0, the old client exits with status 0 and the
installed program starts as the new single instance, reporting 0.3.0 to the site. The package is
removed afterwards."""

import os
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from harness import (APP_ID, CLICK_UPDATE_PRIMARY, SYSTEM_PYTHON, UPDATE_PROMPT_TIMEOUT_S, Session,
                     client_path, wait_for)

PACKAGE = "qor-club-desktop"
PROGRAM = Path("/usr/bin/qor-club-desktop")
PACKAGEKITD = Path("/usr/libexec/packagekitd")
POLKIT = ("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority")
SYSTEM_BUS_CONFIG = Path(__file__).with_name("session-bus.conf")
# Set in this test's clients' environment, so that the one the update started can be found.
MARKER = "QOR_LINUX_UPDATE_TEST"
# The packages this test builds say so, so that one a cut-off run left installed is known.
DESCRIPTION = "QOR CLUB desktop client, as the update test packs it"
STEP_TIMEOUT_S = 60


def installed_version() -> str | None:
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", PACKAGE],
                          capture_output=True, text=True)
    if done.returncode != 0 or not done.stdout.startswith("install ok installed "):
        return None
    return done.stdout.rsplit(" ", 1)[1]


def installed_by_this_test() -> bool:
    done = subprocess.run(["dpkg-query", "-W", "-f=${Description}", PACKAGE],
                          capture_output=True, text=True)
    return done.returncode == 0 and done.stdout.strip() == DESCRIPTION


def build_packages(work: Path) -> tuple[Path, Path]:
    """The client as a package at 0.2.2, and that package repacked as 0.3.0, its program saying
    so."""
    architecture = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                  capture_output=True, text=True).stdout.strip()
    root = work / "root"
    (root / "DEBIAN").mkdir(parents=True)
    (root / "usr" / "bin").mkdir(parents=True)
    # Without its debugging sections the program packs in a moment.
    subprocess.run(["objcopy", "--strip-debug", str(client_path()),
                    str(root / "usr" / "bin" / PACKAGE)], check=True)
    extensions = client_path().parent / "web-extensions"
    if extensions.is_dir():
        shutil.copytree(extensions, root / "usr" / "lib" / PACKAGE / "web-extensions")
    applications = root / "usr" / "share" / "applications"
    applications.mkdir(parents=True)
    (applications / f"{APP_ID}.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=QOR CLUB\nExec={PROGRAM} %u\n"
        f"Icon={APP_ID}\nMimeType=x-scheme-handler/qorclub;\n")
    (root / "DEBIAN" / "control").write_text(
        f"Package: {PACKAGE}\nVersion: 0.2.2\nArchitecture: {architecture}\n"
        f"Maintainer: QOR CLUB <desktop@qor.club>\nDescription: {DESCRIPTION}\n")
    older = work / "older.deb"
    newer = work / "newer.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Znone", "--build", str(root), str(older)],
                   check=True, capture_output=True)
    repack = work / "repack"
    subprocess.run(["dpkg-deb", "-R", str(older), str(repack)], check=True)
    control = repack / "DEBIAN" / "control"
    control.write_text(control.read_text().replace("Version: 0.2.2", "Version: 0.3.0"))
    # The program holds its version in one place: the newer program is this one saying 0.3.0.
    program = repack / "usr" / "bin" / PACKAGE
    code = program.read_bytes()
    assert code.count(b"0.2.2\0") == 1, "the program's version is not in one place"
    program.write_bytes(code.replace(b"0.2.2\0", b"0.3.0\0"))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Znone", "--build", str(repack),
                    str(newer)], check=True, capture_output=True)
    return older, newer


def programs_running() -> dict[int, dict[str, str]]:
    """The processes of the installed program: pid → environment."""
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.readlink(entry / "exe") != str(PROGRAM):
                continue
            raw = (entry / "environ").read_bytes()
        except OSError:
            continue
        found[int(entry.name)] = dict(
            item.split("=", 1) for item in raw.decode(errors="replace").split("\0") if "=" in item)
    return found


@unittest.skipUnless(os.geteuid() == 0, "installs a package system-wide: needs root")
@unittest.skipUnless(PACKAGEKITD.exists(), "needs packagekit")
class LinuxUpdateTest(unittest.TestCase):
    def setUp(self):
        if installed_by_this_test():
            subprocess.run(["dpkg", "--purge", PACKAGE], check=True, capture_output=True)
        if installed_version() is not None:
            self.skipTest(f"{PACKAGE} is installed on this machine; not touching it")

    def tearDown(self):
        # A client the update started is no child of the session: it is ended here, whatever
        # happened.
        for pid, env in programs_running().items():
            if env.get(MARKER) == "1":
                os.kill(pid, 9)
        subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True)

    def system_bus(self, session: Session) -> dict[str, str]:
        """A private system bus with packagekitd and the polkit stand-in on it."""
        socket = session.runtime_dir / "system_bus_socket"
        config = session.root / "dbus-system.conf"
        config.write_text(SYSTEM_BUS_CONFIG.read_text()
                          .replace("<type>session</type>", "<type>system</type>")
                          .replace("@SOCKET@", str(socket)))
        bus_env = {**session.env, "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={socket}",
                   MARKER: "1"}
        session._spawn("system-dbus", ["dbus-daemon", f"--config-file={config}", "--nofork",
                                       "--nopidfile", "--nosyslog"], env=bus_env)
        wait_for("the system bus", socket.exists, 10)
        session._spawn("polkitd", [SYSTEM_PYTHON, "-m", "dbusmock", "--system", "--template",
                                   "polkitd"], env=bus_env)
        wait_for("the polkit stand-in", lambda: self.allow(bus_env, True), 20)
        # packagekitd clears its environment unless told not to; it would then miss this bus.
        session._spawn("packagekitd", [str(PACKAGEKITD), "--keep-environment"], env=bus_env)
        return bus_env

    @staticmethod
    def allow(bus_env: dict[str, str], allowed: bool) -> bool:
        """Whether polkit grants every action from now on; true once the stand-in answered."""
        return subprocess.run(
            ["gdbus", "call", "--system", "-d", POLKIT[0], "-o", POLKIT[1], "-m",
             "org.freedesktop.DBus.Mock.AllowUnknown", "true" if allowed else "false"],
            env=bus_env, capture_output=True).returncode == 0

    @staticmethod
    def page_loads(session: Session) -> list[dict]:
        return [r for r in session.reports() if r["body"].get("event") == "load"]

    def test_refused_then_installed_and_restarted(self):
        with Session() as session:
            older, newer = build_packages(session.root)
            subprocess.run(["dpkg", "-i", str(older)], check=True, capture_output=True)
            self.assertEqual(installed_version(), "0.2.2")
            bus_env = self.system_bus(session)
            session.control("/update", {"version": "0.3.0", "debFile": str(newer)})
            session.start_client(executable=PROGRAM, env=bus_env)
            session.wait_for_page_load()
            # The packaged entry handles the client's links: no user entry hides it.
            self.assertEqual(list((session.data_home / "applications").glob("*")), [])
            self.assertIn(f"x-scheme-handler/qorclub={APP_ID}.desktop",
                          (session.config_home / "mimeapps.list").read_text())

            panel = session.update_panel

            def press_and_wait_for(label: str, what: str):
                session.eval(CLICK_UPDATE_PRIMARY)
                return wait_for(what, lambda: (p := panel()) and p["primary"] == label and p,
                                STEP_TIMEOUT_S)

            wait_for("the update offer", lambda: (p := panel()) and
                     p["primary"] == "Скачать обновление", UPDATE_PROMPT_TIMEOUT_S)
            press_and_wait_for("Перезапустить и обновить", "the downloaded package")
            package = session.runtime_dir / "QOR CLUB Updates" / f"{PACKAGE}_0.3.0_amd64.deb"
            self.assertTrue(package.exists())

            # polkit refuses: the reason in the panel, nothing installed, the client runs on.
            self.assertTrue(self.allow(bus_env, False))
            refused = press_and_wait_for("Повторить", "the refused install")
            self.assertEqual(refused["status"],
                             "Не удалось установить обновление: Failed to obtain authentication.")
            self.assertEqual(installed_version(), "0.2.2")
            self.assertIsNone(session.client.poll())
            self.assertTrue(package.exists(), "kept for another try")

            # Allowed: installed, the old client ends with 0, the installed program takes over.
            self.assertTrue(self.allow(bus_env, True))
            old_pid = session.client.pid
            session.eval(f"setTimeout(() => {{ {CLICK_UPDATE_PRIMARY} }}, 100);")
            loads_before = len(self.page_loads(session))
            self.assertEqual(session.client.wait(timeout=STEP_TIMEOUT_S), 0)
            self.assertEqual(installed_version(), "0.3.0")
            ours = str(session.runtime_dir)

            def new_client():
                return next((pid for pid, env in programs_running().items()
                             if env.get("XDG_RUNTIME_DIR") == ours and pid != old_pid), None)

            new_pid = wait_for("the new client", new_client, STEP_TIMEOUT_S)
            try:
                # It is the single instance: it opens its own window and loads the site.
                wait_for("the new client's page", lambda: len(self.page_loads(session)) >
                         loads_before, STEP_TIMEOUT_S)
                self.assertEqual(session.eval("return window.QORDesktop.version;"), "0.3.0")
            finally:
                os.kill(new_pid, 15)
                wait_for("the new client to end", lambda: new_pid not in programs_running(), 10)
            # Removed, the program is named nowhere in the user's folders.
            subprocess.run(["dpkg", "--purge", PACKAGE], check=True, capture_output=True)
            for folder in (session.data_home, session.config_home):
                for file in folder.rglob("*"):
                    if file.is_file():
                        self.assertNotIn(str(PROGRAM), file.read_text(errors="replace"), file)


if __name__ == "__main__":
    unittest.main()
