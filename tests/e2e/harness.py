"""A hermetic desktop session for end-to-end tests and benchmarks of the client.

`Session` is a context manager. Entering it creates a private temporary root
(HOME, XDG_* directories, APPDATA, TMPDIR), starts a private session bus with
no service directories (nothing auto-starts), the desktop (by default an Xvfb
server on a free display with the openbox window manager; with desktop="sway" or
"mutter" that headless Wayland compositor, whose clients run natively on it),
PulseAudio with a null sink, and the demo service on its fixed ports; with
notifications=True also a notification server stand-in (notification_recorder.py)
that records every Notify call. `start_client()` then
starts the client (path in $QOR_CLIENT) against it. `eval()` runs script in a page
or frame of the demo site through the site's page driver, as the site's own script
would. Other helpers push live events, change and inspect the demo API, read the
recorded notifications and find toast windows on the display. Leaving the context
stops every process it started by PID, the client's helper processes included,
and removes the root; when the block ends with an exception the client's and the
demo service's logs are printed first.

Every child is also told to die with the thread that started it, so a test
runner killed on a timeout leaves nothing behind. All waits poll with generous
timeouts: the machines that run this are small and shared.
"""

import contextlib
import ctypes
import fcntl
import importlib.util
import json
import os
import pwd
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterable, TypeVar

REPO = Path(__file__).resolve().parents[2]
SERVICE_PORT = 39443
SERVICE_IPS = ("127.0.0.1", "127.0.0.2", "127.0.0.3")
SERVICE_HOST = f"{SERVICE_IPS[0]}:{SERVICE_PORT}"
# The demo site on the service host's address at another port (another origin), and the
# outside origin (plain HTTP on 127.0.0.4).
OTHER_PORT = 39444
OUTSIDE_PORT = 39480
OUTSIDE_IP = "127.0.0.4"
USER_AGENT = "QOR-CLUB-Velt/0.2.2 Windows"
MAIN_TITLE = "QOR CLUB"
APP_ID = "club.qor.desktop"
COMPUTER_NAME = "QOR-E2E"
SCREEN = "1600x1000x24"

START_TIMEOUT_S = 30
WINDOW_TIMEOUT_S = 90
PAGE_LOAD_TIMEOUT_S = 120
STOP_TIMEOUT_S = 5
EVAL_TIMEOUT_S = 30

T = TypeVar("T")

DBUS_CONFIG = Path(__file__).with_name("session-bus.conf")
NOTIFICATION_RECORDER = Path(__file__).with_name("notification_recorder.py")
STATUS_NOTIFIER_HOST = Path(__file__).with_name("status_notifier_host.py")
LAUNCHER_APP = Path(__file__).with_name("launcher_app.py")
POINTER_DRAG = Path(__file__).with_name("pointer_drag.py")
ACCESSIBLE_TREE = Path(__file__).with_name("accessible_tree.py")
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Debian's own interpreter, which has GLib's introspection bindings (python3-gi) for the recorder.
SYSTEM_PYTHON = "/usr/bin/python3"
OTHER_APP = Path(__file__).with_name("other_app.py")
VIRTUAL_SEAT = Path(__file__).with_name("virtual_seat.py")
# The desktops a session can run: X11 (Xvfb and openbox), and the headless Wayland compositors
# of wlroots (sway, with the layer-shell protocol) and of GNOME (mutter, without it).
DESKTOPS = ("x11", "sway", "mutter")
MONITOR = "1600x1000"
# sway refuses to run as root: it runs as this user, in a runtime folder of its own.
SWAY_USER, SWAY_GROUP = "nobody", "nogroup"
# Toast windows: the client's windows titled MAIN_TITLE whose WM_WINDOW_ROLE is "toast-<n>".
TOAST_ROLE = re.compile(r"^toast-(\d+)$")
# X displays of the sessions, each claimed by a lock on a file of ours: Xvfb's own choice
# (-displayfd) sees only the servers of its network namespace, while the sockets' folder is
# shared by every namespace of the machine.
DISPLAYS = range(20, 400)
X_SOCKETS = Path("/tmp/.X11-unix")

# The update panel the client writes into the site: whether it shows, its status text, its
# primary button's text (None when hidden) and whether that button is disabled.
READ_UPDATE_PANEL = """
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
CLICK_UPDATE_PRIMARY = ('document.querySelector("#qorDesktopUpdatePanel [data-action=primary]")'
                        '.click();')
# The background update check runs 6 seconds after start; the page may still be loading then.
UPDATE_PROMPT_TIMEOUT_S = 60

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent() -> None:
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def wait_for(what: str, probe: Callable[[], T], timeout: float, interval: float = 0.1,
             give_up: Callable[[], str | None] = lambda: None) -> T:
    """Calls probe until it returns something truthy and returns that; fails after timeout
    seconds, or as soon as give_up returns a reason."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        reason = give_up()
        if reason:
            raise AssertionError(f"gave up waiting for {what}: {reason}")
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def client_path() -> Path:
    path = os.environ.get("QOR_CLIENT")
    if not path:
        raise RuntimeError("set QOR_CLIENT to the client executable")
    return Path(path).resolve()


def demo_service_path() -> Path:
    return Path(os.environ.get("QOR_DEMO_SERVICE",
                               REPO / "tools" / "demo-service" / "demo_service.py")).resolve()


def _demo_certs():
    """The demo service's certificate module."""
    path = demo_service_path().with_name("certs.py")
    spec = importlib.util.spec_from_file_location("demo_certs", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def descendants(pid: int) -> list[int]:
    """PIDs of every living descendant of pid, read from /proc."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: fields start after the last ')'.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def _signal(pid: int, sig: int) -> None:
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, sig)


def _pid_alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return state[state.rindex(")") + 2] != "Z"


def _accepts(path: Path) -> bool:
    """Whether a Unix socket at path takes connections."""
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(str(path))
        except OSError:
            return False
    return True


def _present(**members: object) -> dict:
    """The members that are not None."""
    return {k: v for k, v in members.items() if v is not None}


# Live events as the service pushes them (Session.push_live sends them). Members left as None
# are left out; tests of odd shapes build their own objects.

def new_message_event(message_id: int, conversation_id: int, *, username: str = "",
                      content: str = "", file_type: str | None = None, avatar: str | None = None,
                      avatar_full: str | None = None) -> dict:
    return {"type": "new_message", "message": _present(
        id=message_id, conversation_id=conversation_id, username=username, content=content,
        file_type=file_type, avatar=avatar, avatar_full=avatar_full)}


def news_event(post_id: int, title: str = "", content: str = "", slug: str = "news") -> dict:
    return {"type": "post:new", "slug": slug,
            "post": {"id": post_id, "title": title, "content": content}}


def mail_event(mailbox_id: str, *, kind: str = "mail:new", uid: str | None = None,
               uid_next: int | None = None, unread: int | None = None,
               message: dict | None = None, **members: object) -> dict:
    """A "mail:new" (or, with kind, "mail:state") event; members adds e.g. subject, from_name,
    from. The client reads uid as text only."""
    return {"type": kind, "mailbox_id": mailbox_id,
            **_present(uid=uid, uid_next=uid_next, unread=unread, message=message), **members}


def achievement_event(name: str, game_name: str, game_id: str = "", *,
                      icon_url: str | None = None, game_icon_url: str | None = None) -> dict:
    return {"type": "game:achievement_unlocked",
            "achievement": _present(name=name, icon_url=icon_url),
            "game": _present(id=game_id, name=game_name, icon_url=game_icon_url)}


def save_event(game_name: str, slot: str, game_id: str = "", *,
               game_icon_url: str | None = None) -> dict:
    return {"type": "game:save_updated",
            "game": _present(id=game_id, name=game_name, icon_url=game_icon_url),
            "save": {"slot": slot}}


class PageScriptError(Exception):
    """A script run in a page of the demo site threw or rejected; the message is its text."""


@dataclass(frozen=True)
class WindowInfo:
    id: int
    x: int
    y: int
    width: int
    height: int
    map_state: str

    @property
    def viewable(self) -> bool:
        return self.map_state == "IsViewable"


@dataclass(frozen=True)
class ToastWindow(WindowInfo):
    """A toast window: its role ("toast-3") and, from WindowInfo, the absolute position and
    size of its client area as X reports them."""
    role: str

    @property
    def number(self) -> int:
        return int(TOAST_ROLE.match(self.role).group(1))


class Session:
    def __init__(self, *, port: int = SERVICE_PORT, ips: Iterable[str] = SERVICE_IPS,
                 other_port: int | None = None, outside_port: int | None = None,
                 notifications: bool = False, service: bool = True,
                 accessibility: bool = False, desktop: str = "x11",
                 music_file: Path | None = None) -> None:
        """other_port and outside_port default to their fixed ports when the site has its fixed
        port, else to free ones (0). notifications starts the notification recorder with the
        session (start_notification_recorder() can start it later). Without service the demo
        service is not started (start_demo_service() starts it later). accessibility starts the
        accessibility bus, on which the client's windows can then be read (accessible_nodes()).
        desktop is one of DESKTOPS; the X11 helpers (windows by title, xdotool, wmctrl) work on
        "x11" only, the sway ones (sway_windows(), swaymsg()) on "sway" only. music_file, when
        given, is the demo playlist's first track."""
        assert desktop in DESKTOPS, f"no desktop {desktop!r}"
        self.desktop = desktop
        self.with_notifications = notifications
        self.with_service = service
        self.with_accessibility = accessibility
        self.music_file = music_file
        self.notification_record: Path | None = None
        self.port = port
        self.ips = tuple(ips)
        fixed = port == SERVICE_PORT
        self.other_port = other_port if other_port is not None else OTHER_PORT if fixed else 0
        self.outside_port = (outside_port if outside_port is not None
                             else OUTSIDE_PORT if fixed else 0)
        self._procs: list[tuple[str, subprocess.Popen, bool]] = []
        self.root: Path | None = None
        self.client: subprocess.Popen | None = None
        self.client_started_at = 0.0
        self.display = ""
        self.ca_file = ""
        self.control_port = 0
        self.env: dict[str, str] = {}
        self._display_claim = None
        self._sway_dir: Path | None = None

    # Life cycle.

    def __enter__(self) -> "Session":
        try:
            self._start()
        except BaseException:
            self._print_logs(every=True)
            self.close()
            raise
        return self

    def __exit__(self, exc_type, exc, tb) -> None:
        if exc_type is not None:
            self._print_logs()
        self.close()

    def _start(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="qor-e2e-"))
        self.logs = self.root / "logs"
        self.home = self.root / "home"
        self.runtime_dir = self.root / "runtime"
        self.data_home = self.home / ".local" / "share"
        self.config_home = self.home / ".config"
        self.cache_home = self.home / ".cache"
        self.appdata = self.root / "appdata"
        self.tmp = self.root / "tmp"
        self.data_dir = self.data_home / APP_ID
        for d in (self.logs, self.home, self.data_home, self.config_home, self.cache_home,
                  self.appdata, self.tmp):
            d.mkdir(parents=True)
        self.runtime_dir.mkdir(mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "USER": pwd.getpwuid(os.getuid()).pw_name,
            "HOME": str(self.home),
            "TMPDIR": str(self.tmp),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "GDK_BACKEND": "x11" if self.desktop == "x11" else "wayland",
        }
        if not self.with_accessibility:
            self.env["NO_AT_BRIDGE"] = "1"
        self._start_dbus()
        if self.with_accessibility:
            self._spawn("at-spi-bus", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"])
        if self.with_notifications:
            self.start_notification_recorder()
        if self.desktop == "x11":
            self._start_xvfb()
            self._start_openbox()
        elif self.desktop == "sway":
            self._start_sway()
        else:
            self._start_mutter()
        self._start_pulseaudio()
        if self.with_service:
            self.start_demo_service()
        else:
            # The client trusts the CA it is started with: the service made later signs with it.
            self.ca_file = str(_demo_certs().make_ca(self.root / "demo-service"))

    def close(self) -> None:
        """Stops every process in reverse start order and removes the root. Safe to call twice."""
        while self._procs:
            name, proc, with_descendants = self._procs.pop()
            self._stop(proc, with_descendants)
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
        if self._sway_dir is not None:
            shutil.rmtree(self._sway_dir, ignore_errors=True)
            self._sway_dir = None
        if self._display_claim is not None:
            self._display_claim.close()
            self._display_claim = None

    def _spawn(self, name: str, argv: list[str], *, env: dict[str, str] | None = None,
               stdout=None, pass_fds: tuple[int, ...] = (),
               with_descendants: bool = False) -> subprocess.Popen:
        log = open(self.logs / f"{name}.log", "ab")
        try:
            proc = subprocess.Popen(argv, env=env or self.env, cwd=self.root,
                                    stdin=subprocess.DEVNULL,
                                    stdout=log if stdout is None else stdout, stderr=log,
                                    pass_fds=pass_fds, preexec_fn=_die_with_parent)
        finally:
            log.close()
        self._procs.append((name, proc, with_descendants))
        return proc

    @staticmethod
    def _stop(proc: subprocess.Popen, with_descendants: bool) -> None:
        # Helpers are found before the parent goes: once orphaned they are no longer its descendants.
        helpers = descendants(proc.pid) if with_descendants else []
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc.stdout is not None:
            proc.stdout.close()
        for pid in helpers:
            _signal(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_TIMEOUT_S
        while any(_pid_alive(p) for p in helpers) and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in helpers:
            if _pid_alive(pid):
                _signal(pid, signal.SIGKILL)

    def _read_line(self, name: str, proc: subprocess.Popen, fd: int) -> str:
        """Reads one line the process writes to fd, failing if it exits or takes too long."""
        data = b""
        deadline = time.monotonic() + START_TIMEOUT_S
        while not data.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{name} did not get ready in {START_TIMEOUT_S} s")
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    raise RuntimeError(f"{name} exited before it was ready (status {proc.wait()})")
                data += chunk
        return data.decode().strip()

    def _start_dbus(self) -> None:
        config = self.root / "dbus-session.conf"
        socket = str(self.runtime_dir / "bus")
        config.write_text(DBUS_CONFIG.read_text().replace("@SOCKET@", socket))
        read_end, write_end = os.pipe()
        try:
            proc = self._spawn("dbus-daemon",
                               ["dbus-daemon", f"--config-file={config}", "--nofork",
                                "--nopidfile", "--nosyslog", f"--print-address={write_end}"],
                               pass_fds=(write_end,))
            os.close(write_end)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line("dbus-daemon", proc, read_end)
        finally:
            os.close(read_end)

    def start_notification_recorder(self, capabilities: Iterable[str] | None = None,
                                    gtk: bool = False) -> None:
        """Starts the stand-in that owns org.freedesktop.Notifications on the session bus and
        waits until it does; capabilities is its GetCapabilities answer (default actions, body,
        body-markup). With gtk it owns org.gtk.Notifications instead."""
        assert self.notification_record is None, "the notification recorder already runs"
        record = self.root / "notifications.jsonl"
        record.touch()
        argv = [SYSTEM_PYTHON, "-B", str(NOTIFICATION_RECORDER), str(record)]
        if capabilities is not None:
            argv.append("--capabilities=" + ",".join(capabilities))
        if gtk:
            argv.append("--gtk")
        proc = self._spawn("notifications", argv, stdout=subprocess.PIPE)
        self._read_line("the notification recorder", proc, proc.stdout.fileno())
        self.notification_record = record

    def start_status_notifier_host(self) -> Callable[[], dict]:
        """Starts the stand-in StatusNotifier host (a desktop's tray on the session bus) and waits
        until it owns its name. Returns a function that waits for the next tray item to register
        with it and returns {"item", "sender"}."""
        proc = self._spawn("status-notifier-host", [SYSTEM_PYTHON, "-B", str(STATUS_NOTIFIER_HOST)],
                           stdout=subprocess.PIPE)
        self._read_line("the StatusNotifier host", proc, proc.stdout.fileno())
        return lambda: json.loads(self._read_line("a tray item's registration", proc,
                                                  proc.stdout.fileno()))

    def launch_from_other_app(self) -> str:
        """Starts the stand-in of an application the user launches the client from
        (launcher_app.py, its window titled "Launcher"), clicks in its window as the user clicking
        a link there, and answers the startup notification id of the launch that click makes: what
        the launched program finds in DESKTOP_STARTUP_ID (X11) or XDG_ACTIVATION_TOKEN (Wayland).
        The launcher keeps the focus."""
        proc = self._spawn("launcher-app", [SYSTEM_PYTHON, "-B", str(LAUNCHER_APP)],
                           stdout=subprocess.PIPE)
        self._read_line("the launcher app", proc, proc.stdout.fileno())
        if self.desktop == "sway":
            rect = wait_for("the launcher's window",
                            lambda: next((w["rect"] for w in self.sway_windows()
                                          if w["name"] == "Launcher" and w["focused"]), None),
                            START_TIMEOUT_S)
            x, y = rect["x"] + rect["width"] // 2, rect["y"] + rect["height"] // 2
        else:
            window = self.wait_for_window("Launcher")
            x, y = window.x + window.width // 2, window.y + window.height // 2
        # A window just mapped may not take the first click yet: click again until it answers.
        deadline = time.monotonic() + START_TIMEOUT_S
        while not select.select([proc.stdout], [], [], 0)[0]:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the launcher app answered no click in {START_TIMEOUT_S} s")
            self.click_at(x, y)
            select.select([proc.stdout], [], [], 2)
        lines = self._read_line("the launch's id", proc, proc.stdout.fileno()).splitlines()
        return json.loads(lines[0])["id"]

    def _claim_display(self) -> int:
        """A display number no X server of this machine uses, in any network namespace, held
        for the session's life."""
        for number in DISPLAYS:
            claim = open(f"/tmp/qor-e2e-display-{number}.lock", "w")
            try:
                fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                claim.close()
                continue
            if (X_SOCKETS / f"X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
                claim.close()
                continue
            self._display_claim = claim
            return number
        raise RuntimeError("no free X display")

    def _start_xvfb(self) -> None:
        number = self._claim_display()
        read_end, write_end = os.pipe()
        try:
            proc = self._spawn("xvfb", ["Xvfb", f":{number}", "-displayfd", str(write_end),
                                        "-screen", "0", SCREEN, "-nolisten", "tcp"],
                               pass_fds=(write_end,))
            os.close(write_end)
            self.display = ":" + self._read_line("Xvfb", proc, read_end)
        finally:
            os.close(read_end)
        self.env["DISPLAY"] = self.display

    def _start_openbox(self) -> None:
        self._spawn("openbox", ["openbox", "--sm-disable"])
        wait_for("openbox to manage the display",
                 lambda: self._run(["wmctrl", "-m"], check=False).returncode == 0,
                 START_TIMEOUT_S)

    def _start_sway(self) -> None:
        """Headless sway as SWAY_USER, with a keyboard and a pointer on its seat (virtual_seat.py).
        Its clients, the root's, reach it by the socket's absolute path; swaymsg by SWAYSOCK."""
        self._sway_dir = Path(tempfile.mkdtemp(prefix="qor-e2e-sway-"))
        shutil.chown(self._sway_dir, SWAY_USER, SWAY_GROUP)
        self._sway_dir.chmod(0o700)
        config = self._sway_dir / "config"
        config.write_text(f"output HEADLESS-1 resolution {MONITOR}\n")
        self._spawn("sway", ["setpriv", f"--reuid={SWAY_USER}", f"--regid={SWAY_GROUP}",
                             "--clear-groups", "--pdeathsig=TERM", "sway", "-c", str(config)],
                    env={"PATH": self.env["PATH"], "LANG": "C.UTF-8",
                         "HOME": str(self._sway_dir), "XDG_RUNTIME_DIR": str(self._sway_dir),
                         "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1"})

        def sockets() -> tuple[Path, Path] | None:
            display = [p for p in self._sway_dir.glob("wayland-*") if p.suffix != ".lock"]
            ipc = list(self._sway_dir.glob("sway-ipc.*.sock"))
            if display and ipc and _accepts(display[0]) and _accepts(ipc[0]):
                return display[0], ipc[0]
            return None
        display, ipc = wait_for("sway's sockets", sockets, START_TIMEOUT_S)
        self.env["WAYLAND_DISPLAY"] = str(display)
        self.env["SWAYSOCK"] = str(ipc)
        proc = self._spawn("virtual-seat", [SYSTEM_PYTHON, "-B", str(VIRTUAL_SEAT)],
                           stdout=subprocess.PIPE)
        self._read_line("the virtual seat", proc, proc.stdout.fileno())

    def _start_mutter(self) -> None:
        """mutter as a headless Wayland display server on one virtual monitor, without X11, on
        the session bus."""
        name = "wayland-qor"
        self._spawn("mutter", ["mutter", "--headless", "--virtual-monitor", MONITOR, "--wayland",
                               "--no-x11", "--wayland-display", name])
        display = self.runtime_dir / name
        wait_for("mutter's socket", lambda: _accepts(display), START_TIMEOUT_S)
        self.env["WAYLAND_DISPLAY"] = str(display)

    def _start_pulseaudio(self) -> None:
        # As root PulseAudio only warns; it still needs its own HOME and runtime dir (in env).
        self._spawn("pulseaudio",
                    ["pulseaudio", "-n", "--daemonize=no", "--system=false",
                     "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                     "--log-target=stderr",
                     "--load=module-null-sink sink_name=qor_null",
                     "--load=module-native-protocol-unix",
                     "--load=module-always-sink"])
        native = self.runtime_dir / "pulse" / "native"
        wait_for("the PulseAudio socket", lambda: _accepts(native), START_TIMEOUT_S)

    def start_demo_service(self) -> None:
        proc = self._spawn("demo-service",
                           [sys.executable, "-B", str(demo_service_path()),
                            "--port", str(self.port), "--hosts", ",".join(self.ips),
                            "--other-port", str(self.other_port),
                            "--outside-port", str(self.outside_port),
                            "--state-dir", str(self.root / "demo-service"),
                            *(["--music-file", str(self.music_file)] if self.music_file else [])],
                           stdout=subprocess.PIPE)
        ready = json.loads(self._read_line("demo service", proc, proc.stdout.fileno()))
        self.ca_file = ready["ca"]
        self.control_port = ready["control"]
        self.port, self.other_port = ready["port"], ready["other_port"]
        self.outside_port = ready["outside_port"]

    @property
    def service_origin(self) -> str:
        return f"https://{self.ips[0]}:{self.port}"

    @property
    def apex_origin(self) -> str:
        return f"https://{self.ips[1]}:{self.port}"

    @property
    def www_origin(self) -> str:
        return f"https://{self.ips[2]}:{self.port}"

    @property
    def other_port_origin(self) -> str:
        return f"https://{self.ips[0]}:{self.other_port}"

    @property
    def outside_origin(self) -> str:
        return f"http://{OUTSIDE_IP}:{self.outside_port}"

    # The client.

    @property
    def client_log_path(self) -> Path:
        return self.logs / "client.log"

    def client_env(self) -> dict[str, str]:
        return {**self.env, "QOR_DEV_CA_FILE": self.ca_file, "COMPUTERNAME": COMPUTER_NAME,
                "APPDATA": str(self.appdata)}

    def start_client(self, *args: str, env: dict[str, str] | None = None,
                     executable: Path | None = None) -> subprocess.Popen:
        """Starts the client with the session's environment plus env; stdout and stderr go to
        client.log. client_started_at is the CLOCK_MONOTONIC time just before the exec."""
        argv = [str(executable or client_path()), *args]
        self.client_started_at = time.monotonic()
        self.client = self._spawn("client", argv, env={**self.client_env(), **(env or {})},
                                  with_descendants=True)
        return self.client

    def stop_client(self) -> int:
        """Sends SIGTERM to the client (and its helpers), waits for it and returns its status."""
        assert self.client is not None, "no client was started"
        return self._stop_early(self.client)

    def _stop_early(self, proc: subprocess.Popen) -> int:
        """Stops one process of the session before the session ends; answers its status."""
        entry = next(e for e in self._procs if e[1] is proc)
        self._procs.remove(entry)
        self._stop(proc, with_descendants=entry[2])
        return proc.returncode

    def _client_exited(self) -> str | None:
        if self.client is not None and self.client.poll() is not None:
            return f"the client exited with status {self.client.returncode}"
        return None

    def client_log(self) -> str:
        if not self.client_log_path.exists():
            return ""
        return self.client_log_path.read_text(errors="replace")

    def _print_logs(self, every: bool = False) -> None:
        """Writes the client's log (and the demo service's, or every log) to stderr."""
        if self.root is None or not self.logs.exists():
            return
        for log in sorted(self.logs.glob("*.log")):
            if every or log.name in ("client.log", "demo-service.log"):
                text = log.read_text(errors="replace") or "(empty)\n"
                sys.stderr.write(f"\n----- {log.name} -----\n{text}----- end of {log.name} -----\n")
        sys.stderr.flush()

    def record_opened(self, mime_types: Iterable[str], mimeapps_preamble: str = "") -> Path:
        """Makes a recording handler the session's default for the MIME types (x-scheme-handler/
        https and the like, text/plain, inode/directory…): every address or file the system opener
        hands it is appended as a line to the returned file (absent until the first). The
        session's mimeapps.list starts with mimeapps_preamble."""
        mime_types = list(mime_types)
        record = self.root / "opened.txt"
        handler = self.root / "record-opened"
        handler.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
        handler.chmod(0o755)
        applications = self.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\n"
            f"Exec={handler} %u\nMimeType={''.join(f'{t};' for t in mime_types)}\n")
        (self.config_home / "mimeapps.list").write_text(
            mimeapps_preamble + "[Default Applications]\n" +
            "".join(f"{t}=recorder.desktop\n" for t in mime_types))
        return record

    # The demo service's control endpoint.

    def control(self, path: str, value: object = None, method: str | None = None) -> object:
        """Calls the control endpoint; a value is sent as a JSON body (and makes it a POST)."""
        status, answer = self._control_status(path, value, 10, method)
        if status != 200:
            raise AssertionError(f"control endpoint {path} answered {status}: {answer}")
        return answer

    def _control_status(self, path: str, value: object, timeout: float,
                        method: str | None = None) -> tuple[int, object]:
        data = None if value is None else json.dumps(value).encode()
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.control_port}{path}", data=data,
            method=method or ("GET" if data is None else "POST"),
            headers={"Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=timeout) as response:
                return response.status, json.load(response)
        except urllib.error.HTTPError as error:
            with error:
                return error.code, json.load(error)

    def requests(self) -> list[dict]:
        return self.control("/requests")

    def reports(self) -> list[dict]:
        return self.control("/reports")

    def reset(self) -> None:
        self.control("/reset", method="POST")

    # Live events, pushed as the service pushes them on /ws.

    def push_live(self, message: dict) -> int:
        """Sends message as one text frame to every signed-in client on /ws; answers how many
        it reached (0 when no client is connected and signed in)."""
        return self.control("/live/push", {"message": message})["sent"]

    def wait_for_live_client(self, timeout: float = WINDOW_TIMEOUT_S) -> dict:
        """The first open, signed-in connection on /ws, waiting until there is one."""
        return wait_for("a signed-in client on /ws",
                        lambda: next((c for c in self.control("/live/connections")
                                      if c["authed"] and c["closed_ms"] is None), None),
                        timeout, interval=0.2, give_up=self._client_exited)

    # The demo API's data (see tools/demo-service/api.py for the shapes it serves).

    def set_api_data(self, **parts: object) -> list[str]:
        """Replaces whole parts of the data: conversations, news, mailboxes (lists) and
        messages (mailbox id -> inbox list, newest first). Answers the names replaced."""
        return self.control("/api/data", parts)["changed"]

    def set_conversation(self, conversation_id: int, **fields: object) -> dict:
        """Updates (or appends) the conversation with that id; fields are its members as the
        service names them: unread, last_message, last_message_at,
        members=[{"username": ..., "avatar": ...}]. Answers the whole conversation."""
        return self.control("/api/conversation", {"id": conversation_id, **fields})

    def add_news_post(self, title: str, content: str = "", **fields: object) -> dict:
        """Puts a post first in the news list (id one above the highest unless given in
        fields) and answers it."""
        return self.control("/api/news", {"title": title, "content": content, **fields})

    def set_mailbox(self, mailbox_id: str, **fields: object) -> dict:
        """Updates (or appends) a mailbox: unread, uid_next. Answers it."""
        return self.control("/api/mailbox", {"id": mailbox_id, **fields})

    def add_mail(self, mailbox_id: str, *, subject: str = "", sender_name: str = "",
                 sender_address: str = "", text: str = "", **fields: object) -> dict:
        """Delivers a mail to the top of that inbox: its uid is the mailbox's uid_next (unless
        given in fields), which then moves past it, and unread grows by one. Answers
        {"mailbox": {...}, "message": {...}}."""
        sender = [{"name": sender_name, "address": sender_address}] \
            if sender_name or sender_address else []
        return self.control("/api/mail", {"mailbox": mailbox_id, "subject": subject,
                                          "from": sender, "text": text, **fields})

    def fix_api_answer(self, path: str, status: int, body: object = None) -> None:
        """Makes the API path (without query, percent-encoded as requested) answer status and
        body until clear_api_answers()."""
        self.control("/api/answer", {"path": path, "status": status, "body": body})

    def clear_api_answers(self) -> None:
        self.control("/api/answer", {})

    def reset_api(self) -> None:
        """The sample data back, no fixed answers."""
        self.control("/api/reset", method="POST")

    def api_requests(self) -> list[dict]:
        """Every request that reached /api/ or carried an Authorization header, oldest first:
        t_ms, method, host, path (the request target exactly as sent), query, authorized,
        endpoint (conversations, news_posts, mailboxes, mailbox_messages, mail; None when no
        API endpoint answers that path), mailbox and uid (decoded path segments, or None)."""
        return self.control("/api/requests")

    # The notification recorder.

    def notification_calls(self) -> list[dict]:
        """Every call the notification recorder answered, oldest first: t_ms, method, sender
        and the call's arguments (see notification_recorder.py)."""
        assert self.notification_record is not None, "the notification recorder is not running"
        lines = self.notification_record.read_text(encoding="utf-8").splitlines(keepends=True)
        # A line still being written has no newline yet.
        return [json.loads(line) for line in lines if line.endswith("\n")]

    def notifications(self) -> list[dict]:
        """The recorded Notify calls: app_name, replaces_id, app_icon, summary, body, actions,
        hints, expire_timeout, id, t_ms, sender."""
        return [c for c in self.notification_calls() if c["method"] == "Notify"]

    def wait_for_notifications(self, count: int = 1,
                               timeout: float = WINDOW_TIMEOUT_S) -> list[dict]:
        """The recorded Notify calls once there are at least count of them."""
        found: list[dict] = []

        def probe() -> bool:
            found[:] = self.notifications()
            return len(found) >= count
        wait_for(f"{count} notification(s)", probe, timeout, give_up=self._client_exited)
        return found

    def click_notification(self, notification_id: int, action: str = "default") -> None:
        """Clicks the recorded notification ("default") or presses its button (the button's action
        key), as the notification server does for the user on the desktop's bubble."""
        self._run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                   "--object-path", "/org/freedesktop/Notifications", "--method",
                   "club.qor.e2e.NotificationControl.InvokeAction", str(notification_id),
                   action])

    def wait_for_report(self, what: str, match: Callable[[dict], bool],
                        timeout: float = PAGE_LOAD_TIMEOUT_S) -> dict:
        """The first report (host, t_ms, body) that match accepts, polling until one arrives."""
        return wait_for(what, lambda: next((r for r in self.reports() if match(r)), None),
                        timeout, interval=0.2, give_up=self._client_exited)

    def wait_for_page_load(self, path: str = "/", host: str = SERVICE_HOST,
                           timeout: float = PAGE_LOAD_TIMEOUT_S) -> dict:
        url = f"https://{host}{path}"
        try:
            return self.wait_for_report(
                f"the load report of {url}",
                lambda r: r["body"].get("event") == "load" and r["body"].get("href") == url,
                timeout)
        except AssertionError:
            # A test class's set-up that fails here closes the session without its logs.
            self._print_logs(every=True)
            self._print_client_processes()
            raise

    def _print_client_processes(self) -> None:
        """Writes the client's processes with their state and where each waits, to stderr."""
        if self.client is None:
            return
        for pid in [self.client.pid, *descendants(self.client.pid)]:
            with contextlib.suppress(OSError):
                stat = Path(f"/proc/{pid}/stat").read_text()
                wchan = Path(f"/proc/{pid}/wchan").read_text()
                name = stat[stat.index("(") + 1:stat.rindex(")")]
                sys.stderr.write(f"client process {pid} {name}: state "
                                 f"{stat[stat.rindex(')') + 2]}, waits in {wchan or '-'}\n")
        sys.stderr.write(f"demo service reports: {len(self.reports())}\n")
        sys.stderr.flush()

    # The demo site's page driver.

    def update_panel(self) -> dict | None:
        """The update panel as READ_UPDATE_PANEL reads it, or None before the client wrote it."""
        return self.eval(READ_UPDATE_PANEL)

    def eval(self, script: str, *, origin: str | None = None, frame: str = "top",
             page: str | None = None, timeout: float = EVAL_TIMEOUT_S) -> object:
        """Runs script as the body of an async function in the newest live page of the demo site
        that matches (origin defaults to the service host's; page, a driver page id, overrides
        both filters) and returns its JSON value. A rejection raises PageScriptError; no
        matching page or no answer within timeout seconds fails the test."""
        request = {"script": script, "timeout": timeout}
        request.update({"page": page} if page else
                       {"origin": origin or self.service_origin, "frame": frame})
        status, outcome = self._control_status("/eval", request, timeout + 10)
        if status != 200:
            raise AssertionError(f"no answer from the page ({status}): {outcome['error']}")
        if not outcome["ok"]:
            raise PageScriptError(outcome["error"])
        return outcome["value"]

    def driver_pages(self) -> list[dict]:
        """Pages and frames that ran the page driver, oldest first: id, origin, frame, href,
        live."""
        return self.control("/pages")

    def wait_for_driver_page(self, href: str, frame: str = "top", not_in: Iterable[str] = (),
                             timeout: float = PAGE_LOAD_TIMEOUT_S) -> dict:
        """The newest live driver page with that href and frame whose id is not in not_in."""
        excluded = set(not_in)

        def probe() -> dict | None:
            found = [p for p in self.driver_pages() if p["live"] and p["href"] == href
                     and p["frame"] == frame and p["id"] not in excluded]
            return found[-1] if found else None
        return wait_for(f"the page driver of {href} ({frame})", probe, timeout, interval=0.2,
                        give_up=self._client_exited)

    def navigate(self, url: str) -> dict:
        """Sends the main window's current page (the newest live top-level driver page) to url,
        as the site's own link would, and returns the driver page that loads there."""
        current = [p for p in self.driver_pages() if p["live"] and p["frame"] == "top"]
        assert current, "no page of the demo site is open"
        known = {p["id"] for p in self.driver_pages()}
        script = f"setTimeout(() => location.assign({json.dumps(url)}), 0);"
        status, outcome = self._control_status(
            "/eval", {"script": script, "page": current[-1]["id"]}, EVAL_TIMEOUT_S)
        # 410: the page went away before its answer did.
        assert status in (200, 410), f"navigation to {url} failed ({status}): {outcome}"
        return self.wait_for_driver_page(url, not_in=known)

    # X11.

    def _run(self, argv: list[str], check: bool = True) -> subprocess.CompletedProcess:
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, check=check,
                              timeout=30)

    def find_windows(self, title: str) -> list[int]:
        """Ids of every window, mapped or not, whose title is exactly title."""
        result = self._run(["xdotool", "search", "--name", f"^{re.escape(title)}$"],
                           check=False)
        return [int(line) for line in result.stdout.split()]

    def wait_for_window(self, title: str = MAIN_TITLE, timeout: float = WINDOW_TIMEOUT_S,
                        viewable: bool = True) -> WindowInfo:
        """The first window titled title (and viewable, unless told otherwise)."""
        def probe() -> WindowInfo | None:
            for wid in self.find_windows(title):
                info = self.window_info(wid)
                if info is not None and (info.viewable or not viewable):
                    return info
            return None
        return wait_for(f"a window titled {title!r}", probe, timeout, interval=0.2,
                        give_up=self._client_exited)

    def window_info(self, wid: int) -> WindowInfo | None:
        """Geometry and map state from xwininfo, or None when the window is gone."""
        result = self._run(["xwininfo", "-id", str(wid)], check=False)
        if result.returncode != 0:
            return None
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(\S+)\s*$", result.stdout, re.M))
        return WindowInfo(id=wid, x=int(fields["Absolute upper-left X"]),
                          y=int(fields["Absolute upper-left Y"]), width=int(fields["Width"]),
                          height=int(fields["Height"]), map_state=fields["Map State"])

    def toast_windows(self, viewable: bool = True) -> list[ToastWindow]:
        """Toast windows, oldest (lowest number) first: windows titled MAIN_TITLE whose
        WM_WINDOW_ROLE is "toast-<n>"; only viewable ones unless told otherwise."""
        toasts = []
        for wid in self.find_windows(MAIN_TITLE):
            role = self.window_role(wid)
            info = self.window_info(wid) if TOAST_ROLE.match(role) else None
            if info is not None and (info.viewable or not viewable):
                toasts.append(ToastWindow(**vars(info), role=role))
        return sorted(toasts, key=lambda t: t.number)

    def wait_for_toasts(self, count: int, timeout: float = WINDOW_TIMEOUT_S) -> list[ToastWindow]:
        """The viewable toast windows once there are exactly count of them."""
        found: list[ToastWindow] = []

        def probe() -> bool:
            found[:] = self.toast_windows()
            return len(found) == count
        wait_for(f"{count} toast window(s)", probe, timeout, give_up=self._client_exited)
        return found

    def window_role(self, wid: int) -> str:
        """The window's WM_WINDOW_ROLE, or "" when it has none or is gone."""
        result = self._run(["xprop", "-id", str(wid), "WM_WINDOW_ROLE"], check=False)
        match = re.search(r'^WM_WINDOW_ROLE\(STRING\) = "(.*)"$', result.stdout, re.M)
        return match.group(1) if match else ""

    def work_area(self) -> tuple[int, int, int, int]:
        """The window manager's work area of the first desktop: x, y, width, height."""
        result = self._run(["xprop", "-root", "_NET_WORKAREA"])
        x, y, width, height = (int(n) for n in re.findall(r"\d+", result.stdout.split("=")[1])[:4])
        return x, y, width, height

    def close_window(self, wid: int) -> None:
        """Asks the window manager to close the window, as its close button or Alt+F4 would."""
        self._run(["wmctrl", "-i", "-c", hex(wid)])

    # The client's windows as assistive technology reads them (sessions with accessibility).

    def accessible_nodes(self) -> list[dict]:
        """Every node of the client's accessible tree, in document order: depth, role, name,
        text. Empty while the client is not on the accessibility bus."""
        result = self._run([SYSTEM_PYTHON, "-B", str(ACCESSIBLE_TREE), APP_ID], check=False)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def press_accessible_button(self, name: str) -> None:
        """Runs the default action of the client's first push button or menu item named name."""
        self._run([SYSTEM_PYTHON, "-B", str(ACCESSIBLE_TREE), APP_ID, "--press", name])

    def screenshot(self, path: Path) -> Path:
        """A PNG of the whole screen (X11 and sway; mutter offers no screenshot to others)."""
        if self.desktop == "sway":
            self._run(["grim", str(path)])
        else:
            self._run(["import", "-window", "root", str(path)])
        return path

    def screen_pixels(self, x: int, y: int, width: int, height: int) -> "Pixels":
        """The screen's pixels in a rectangle, read from the root window (X11) or captured with
        grim (sway)."""
        if self.desktop == "sway":
            result = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"],
                                    env=self.env, capture_output=True, check=True, timeout=30)
            return Pixels.from_ppm(result.stdout)
        result = subprocess.run(["import", "-window", "root", "-crop",
                                 f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                                env=self.env, capture_output=True, check=True, timeout=30)
        return Pixels(width, height, result.stdout)

    def click_at(self, x: int, y: int) -> None:
        """A click of the primary button at a place of the screen, as the user's mouse makes it."""
        if self.desktop == "sway":
            self.swaymsg("seat", "seat0", "cursor", "set", str(x), str(y))
            self.swaymsg("seat", "seat0", "cursor", "press", "button1")
            self.swaymsg("seat", "seat0", "cursor", "release", "button1")
        else:
            assert self.desktop == "x11", "mutter takes no synthesized input from tests"
            self.xdotool("mousemove", str(x), str(y), "click", "1")

    def drag_at(self, x: int, y: int, dx: int, dy: int) -> None:
        """A drag with the primary button from a place of the screen by an offset, in steps, as
        the user's mouse makes it (on sway through a virtual pointer: pointer_drag.py)."""
        if self.desktop == "sway":
            self._run([SYSTEM_PYTHON, "-B", str(POINTER_DRAG), MONITOR, str(x), str(y), str(dx),
                       str(dy)])
            return
        assert self.desktop == "x11", "mutter takes no synthesized input from tests"
        self.xdotool("mousemove", str(x), str(y), "mousedown", "1")
        time.sleep(0.3)
        for step in range(1, 9):
            self.xdotool("mousemove", str(x + dx * step // 8), str(y + dy * step // 8))
            time.sleep(0.05)
        self.xdotool("mouseup", "1")

    # Other applications of the desktop.

    def start_other_app(self, title: str = "Other app") -> "OtherApp":
        """Starts another application (other_app.py, natively on the session's display) and
        waits until its window is on screen; it records the changes of its focus. It runs until
        its close() or the session's end."""
        record = self.root / f"other-app-{len(self._procs)}.jsonl"
        record.touch()
        proc = self._spawn("other-app", [SYSTEM_PYTHON, "-B", str(OTHER_APP), "--title", title,
                                         str(record)], stdout=subprocess.PIPE)
        self._read_line("the other app", proc, proc.stdout.fileno())
        return OtherApp(title, record, lambda: self._stop_early(proc))

    # sway.

    def swaymsg(self, *args: str) -> object:
        """Runs a sway command (or, with "-t", a query) over its IPC socket; answers its JSON."""
        assert self.desktop == "sway", "swaymsg needs the sway desktop"
        return json.loads(self._run(["swaymsg", "--raw", *args]).stdout or "null")

    def sway_windows(self) -> list[dict]:
        """sway's toplevel windows (layer surfaces are not among them): name, app_id, pid, rect
        (x, y, width, height of the content), focused, visible, urgent, fullscreen_mode."""
        found = []

        def walk(node: dict) -> None:
            if node.get("pid"):
                found.append({k: node.get(k) for k in ("name", "app_id", "pid", "rect",
                                                        "focused", "visible", "urgent",
                                                        "fullscreen_mode")})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree"))
        return found

    def xdotool(self, *args: str) -> None:
        self._run(["xdotool", *args])

    def net_wm_state(self, wid: int) -> set[str]:
        """The window's _NET_WM_STATE atoms (without the prefix), e.g. {"HIDDEN"}."""
        result = self._run(["xprop", "-id", str(wid), "_NET_WM_STATE"], check=False)
        return set(re.findall(r"_NET_WM_STATE_(\w+)", result.stdout))

    # The tray menu, read and clicked over D-Bus as a StatusNotifier host would.

    def tray_menu(self) -> "TrayMenu":
        """The client's tray menu: the com.canonical.dbusmenu object of its indicator."""
        def probe() -> TrayMenu | None:
            names = self._run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                               "--object-path", "/org/freedesktop/DBus",
                               "--method", "org.freedesktop.DBus.ListNames"]).stdout
            for name in re.findall(r"'(:[0-9.]+)'", names):
                tree = self._run(["gdbus", "introspect", "--session", "--dest", name,
                                  "--object-path", "/org/ayatana/NotificationItem"],
                                 check=False).stdout
                item = re.search(r"^\s+node (\w+) \{", tree, re.M)
                if item:
                    return TrayMenu(self, name,
                                    f"/org/ayatana/NotificationItem/{item.group(1)}/Menu")
            return None
        return wait_for("the tray menu on the session bus", probe, WINDOW_TIMEOUT_S,
                        interval=0.5, give_up=self._client_exited)


ACTIVE_SETTLED_MS = 500


@dataclass(frozen=True)
class OtherApp:
    """Another application's window and what happened to its focus, read from its record: the
    keyboard focus ("focus-in", "focus-out"; only where the seat has a keyboard) and its
    activation by the desktop ("activated", "deactivated")."""
    title: str
    record: Path
    _stop: Callable[[], int]

    def close(self) -> None:
        self._stop()

    def events(self) -> list[dict]:
        """Every change so far, oldest first: t_ms (CLOCK_MONOTONIC) and event."""
        lines = self.record.read_text(encoding="utf-8").splitlines(keepends=True)
        return [json.loads(line) for line in lines if line.endswith("\n")]

    def is_active(self) -> bool:
        """Whether its last activation change made it the active window."""
        changes = [e["event"] for e in self.events() if e["event"] in ("activated", "deactivated")]
        return bool(changes) and changes[-1] == "activated"

    def wait_until_active(self, timeout: float = START_TIMEOUT_S) -> None:
        """Waits until it is the active window and has stayed so for half a second: a new
        window's first activation may be taken back while the desktop maps it."""
        def settled() -> bool:
            events = self.events()
            return (self.is_active() and
                    time.monotonic() * 1000 - events[-1]["t_ms"] >= ACTIVE_SETTLED_MS)
        wait_for(f"{self.title!r} to be the active window", settled, timeout)

    def losses_since(self, t_ms: float) -> list[dict]:
        """The changes after t_ms that took its focus or activation away."""
        return [e for e in self.events()
                if e["t_ms"] > t_ms and e["event"] in ("focus-out", "deactivated")]


@dataclass(frozen=True)
class Pixels:
    width: int
    height: int
    rgb: bytes

    @staticmethod
    def from_ppm(data: bytes) -> "Pixels":
        """Pixels of a binary PPM (P6, maximum 255) such as grim writes."""
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        assert header, "not an 8-bit binary PPM"
        width, height = int(header.group(1)), int(header.group(2))
        return Pixels(width, height, data[header.end():header.end() + 3 * width * height])

    def at(self, x: int, y: int) -> tuple[int, int, int]:
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def count_near(self, color: str, tolerance: int = 24, rows: range | None = None) -> int:
        """How many pixels (of the given rows, default all) are within tolerance of color
        ("#rrggbb") in every channel."""
        want = tuple(int(color[i:i + 2], 16) for i in (1, 3, 5))
        return sum(1 for y in (rows or range(self.height)) for x in range(self.width)
                   if all(abs(a - b) <= tolerance for a, b in zip(self.at(x, y), want)))


@dataclass(frozen=True)
class TrayMenu:
    session: Session
    bus_name: str
    path: str

    def _call(self, method: str, *args: str) -> str:
        return self.session._run(["gdbus", "call", "--session", "--dest", self.bus_name,
                                  "--object-path", self.path,
                                  "--method", f"com.canonical.dbusmenu.{method}", "--",
                                  *args]).stdout

    def items(self) -> list[tuple[int, str | None]]:
        """The top-level items in order: (id, label), label None for a separator."""
        layout = self._call("GetLayout", "0", "-1", "['label', 'type']")
        items = []
        for item_id, props in re.findall(r"<\((\d+), \{([^}]*)\}, (?:@av )?\[\]\)>", layout):
            label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", props)
            items.append((int(item_id), None if "'separator'" in props else
                          label.group(1) if label else ""))
        return items

    def click(self, label: str) -> None:
        """Clicks the item with that label, as the tray host does when the user picks it."""
        item_id = next((i for i, text in self.items() if text == label), None)
        assert item_id is not None, f"no tray item {label!r} in {self.items()}"
        self._call("Event", str(item_id), "clicked", "<0>", "0")
