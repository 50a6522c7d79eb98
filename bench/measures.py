"""Measurements shared by the bench programs.

Each function works on a live hermetic session (tests/e2e/harness.py) and returns figures; the
programs that call them print. Memory is PSS summed over a process tree (/proc/<pid>/smaps_rollup),
CPU is utime + stime over a process tree divided by wall time, in percent of one core.
The client is $QOR_CLIENT, else the dev build; the bare WebKit window is the dev build's
bench/bare_webkit_window.
"""

import array
import json
import math
import os
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

sys.dont_write_bytecode = True
REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

import harness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
DEFAULT_CLIENT = REPO / "build" / "dev" / "src" / "app" / "qor-club-desktop"
BARE_WINDOW = REPO / "build" / "dev" / "bench" / "bare_webkit_window"
LONG_TRACK = REPO / "build" / "dev" / "bench" / "long-night.mp3"
SAVED_TOKEN = "bench-token"
# Settling time after a state is reached and before it is measured.
SETTLE_S = 3.0
TOAST_SETTLE_S = 2.0
# A command that does nothing, which the main window may send on the service's origin.
NO_OP_COMMAND = "record_positive_review_moment"
# The page-side timing of invoke round trips, shared with the player window's bench.
INVOKE_BATCHES_JS = Path(__file__).with_name("invoke_batches.js")


def client_path() -> Path:
    return Path(os.environ.get("QOR_CLIENT") or DEFAULT_CLIENT).resolve()


def long_track() -> Path:
    """A 4-minute 44.1 kHz stereo MP3 at 128 kbit/s, music as users play it: four chords of two
    seconds each, over and over, a little apart on the two channels. Encoded with lame once and
    kept in the build tree."""
    if LONG_TRACK.exists():
        return LONG_TRACK
    rate, bar_s, chords = 44100, 2, ((220, 277, 330), (196, 247, 294), (175, 220, 262),
                                     (165, 208, 247))
    frames = array.array("h")
    for chord in chords:
        for i in range(rate * bar_s):
            t = i / rate
            fade = min(1.0, 8 * t, 8 * (bar_s - t))
            left = sum(math.sin(2 * math.pi * f * t) for f in chord)
            right = sum(math.sin(2 * math.pi * f * 1.003 * t) for f in chord)
            frames.extend((round(2500 * fade * left), round(2500 * fade * right)))
    LONG_TRACK.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        source = Path(scratch) / "long-night.wav"
        with wave.open(str(source), "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(frames.tobytes() * (240 // (bar_s * len(chords))))
        partial = LONG_TRACK.with_suffix(".part")
        subprocess.run(["lame", "--quiet", "-b", "128", str(source), str(partial)], check=True)
        partial.rename(LONG_TRACK)
    return LONG_TRACK


def mib(kib: float) -> str:
    return f"{kib / 1024:.1f} MiB"


def percentile(values: list[float], p: float) -> float:
    """The value at rank p (0-100) of values, nearest rank."""
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(p / 100 * (len(ordered) - 1)))]


def _program(pid: int) -> str:
    """The basename of argv[0] (comm is cut at 15 characters; argv[0] names WebKit's helpers
    in full); raises OSError when the process is gone."""
    argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
    return os.path.basename(argv0.decode(errors="replace"))


def pss_kib(pid: int) -> int | None:
    """Pss of one process in KiB, or None when it is gone."""
    try:
        rollup = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    return next(int(line.split()[1]) for line in rollup.splitlines() if line.startswith("Pss:"))


def tree_pss(root_pid: int) -> dict[str, list[int]]:
    """PSS in KiB and process count per program over root_pid and its descendants."""
    by_name: dict[str, list[int]] = {}
    for pid in [root_pid, *harness.descendants(root_pid)]:
        try:
            name = _program(pid)
        except OSError:
            continue
        kib = pss_kib(pid)
        if kib is not None:
            entry = by_name.setdefault(name, [0, 0])
            entry[0] += kib
            entry[1] += 1
    return by_name


def pss_total(by_name: dict[str, list[int]]) -> int:
    return sum(kib for kib, _ in by_name.values())


def pss_parts(by_name: dict[str, list[int]]) -> str:
    """Each program's share, largest first: "name xCOUNT N MiB, ..."."""
    return ", ".join(f"{name} x{count} {mib(kib)}" for name, (kib, count) in
                     sorted(by_name.items(), key=lambda item: -item[1][0]))


def web_processes(root_pid: int) -> list[int]:
    """The WebKit web processes among root_pid's children, oldest first: the client's main page
    starts the first one, its asset views (player, toasts) the next."""
    found = []
    for pid in harness.descendants(root_pid):
        try:
            if _program(pid) != "WebKitWebProcess":
                continue
            stat = Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        found.append((int(stat[stat.rindex(")") + 2:].split()[19]), pid))
    return [pid for _, pid in sorted(found)]


def wait_for_asset_process_end(session: harness.Session, timeout: float) -> None:
    """Waits until the client's only web process is the main page's."""
    harness.wait_for("the asset web process to end",
                     lambda: len(web_processes(session.client.pid)) == 1, timeout, interval=0.5)


def cpu_ticks(root_pid: int) -> dict[str, int]:
    """utime + stime in clock ticks per program over root_pid and its descendants."""
    by_name: dict[str, int] = {}
    for pid in [root_pid, *harness.descendants(root_pid)]:
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
            name = _program(pid)
        except OSError:
            continue
        # Fields after the parenthesised command name; utime and stime are the 14th and 15th.
        fields = stat[stat.rindex(")") + 2:].split()
        by_name[name] = by_name.get(name, 0) + int(fields[11]) + int(fields[12])
    return by_name


def pid_ticks(pid: int) -> int:
    """utime + stime of one process in clock ticks, 0 when it is gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return 0
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def cpu_lines(shares: dict[str, float]) -> list[str]:
    """One line per program of tree_cpu's figures, then the whole tree."""
    lines = [f"  CPU {name:<24} {shares[name]:6.2f} % of one core" for name in sorted(shares)]
    return [*lines, f"  CPU {'whole tree':<24} {sum(shares.values()):6.2f} % of one core"]


def tree_cpu(root_pid: int, seconds: float) -> dict[str, float]:
    """Percent of one core per program over the next `seconds` (a process that ended meanwhile
    counts nothing)."""
    before, started = cpu_ticks(root_pid), time.monotonic()
    time.sleep(seconds)
    after, wall = cpu_ticks(root_pid), time.monotonic() - started
    return {name: 100.0 * (after[name] - before.get(name, 0)) / TICKS / wall for name in after}


def _tasks(pid: int) -> list[Path]:
    """The /proc folders of a process's live threads; none when the process is gone."""
    try:
        return list(Path(f"/proc/{pid}/task").iterdir())
    except OSError:
        return []


def thread_cpu_ns(pid: int) -> dict[str, int]:
    """CPU time in nanoseconds of each live thread of a process, summed per thread name
    (/proc/<pid>/task/*/schedstat: nanosecond resolution where /proc/<pid>/stat counts ticks);
    empty when the process is gone."""
    by_thread: dict[str, int] = {}
    for task in _tasks(pid):
        try:
            name = (task / "comm").read_text().strip()
            ns = int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        by_thread[name] = by_thread.get(name, 0) + ns
    return by_thread


def wakeups(pid: int) -> int:
    """Voluntary context switches over every live thread of a process (each a sleep the thread
    woke from: what a message between processes costs, whatever else the machine runs)."""
    total = 0
    for task in _tasks(pid):
        try:
            status = (task / "status").read_text()
        except OSError:
            continue
        total += next((int(line.split()[1]) for line in status.splitlines()
                       if line.startswith("voluntary_ctxt_switches:")), 0)
    return total


def state_costs(session: harness.Session, music_page: str, seconds: float,
                windows: int) -> list[dict[str, dict[str, float]]]:
    """With the music playing on music_page: the CPU time each state that reached the site cost,
    in ms per state, per process (the client, the main page's web process, the asset web process,
    the network process) and per thread name within it, and the wakeups (voluntary context
    switches) per state of each process, over `windows` windows of `seconds`
    each. A window is taken between two reads of the site's state count; the reads themselves
    fall outside it."""
    client = session.client.pid
    main_page, assets = web_processes(client)
    network = next((pid for pid in harness.descendants(client)
                    if _safe_program(pid) == "WebKitNetworkProcess"), None)
    processes = {"client": client, "main page": main_page, "assets": assets, "network": network}
    count = "return window.qorDemoAudio.count;"
    results = []
    for _ in range(windows):
        reports = session.eval(count, page=music_page)
        before = {name: thread_cpu_ns(pid) for name, pid in processes.items() if pid}
        woken = {name: wakeups(pid) for name, pid in processes.items() if pid}
        time.sleep(seconds)
        after = {name: thread_cpu_ns(pid) for name, pid in processes.items() if pid}
        woken = {name: wakeups(processes[name]) - count for name, count in woken.items()}
        states = session.eval(count, page=music_page) - reports
        if states <= 0:
            raise RuntimeError("no state reached the site while it was measured")
        window = {}
        for name in after:
            threads = {thread: (ns - before[name].get(thread, 0)) / 1e6 / states
                       for thread, ns in after[name].items()}
            window[name] = {"per state": sum(threads.values()), "states/s": states / seconds,
                            "wakeups": woken[name] / states, "threads": threads}
        results.append(window)
    return results


def _safe_program(pid: int) -> str:
    try:
        return _program(pid)
    except OSError:
        return ""


def start_first_page(session: harness.Session, executable: Path, *args: str,
                     env: dict[str, str] | None = None) -> float:
    """Starts the program and answers the milliseconds from its exec to the arrival at the demo
    service of the main page's load report, both on CLOCK_MONOTONIC."""
    session.start_client(*args, env=env, executable=executable)
    report = session.wait_for_page_load()
    return report["t_ms"] - session.client_started_at * 1000


def save_session(session: harness.Session) -> None:
    """Gives the next client a saved session, so it starts signed in."""
    session.data_dir.mkdir(parents=True, exist_ok=True)
    (session.data_dir / "session.json").write_text(json.dumps({"token": SAVED_TOKEN}))


def hide_main_window(session: harness.Session) -> None:
    """Hides the client's main window with a close request, as a user would."""
    main_window = session.wait_for_window()
    session.close_window(main_window.id)

    def hidden() -> bool:
        info = session.window_info(main_window.id)
        return info is None or not info.viewable
    harness.wait_for("the main window to hide", hidden, 30)


def show_first_paint_ms(session: harness.Session, page: str) -> float:
    """Shows the hidden main window from the tray menu and answers the milliseconds on the page
    clock from just before the click to the page's first frame once it is visible (the first
    requestAnimationFrame after its visibilitychange)."""
    started = session.eval("""
        window.__benchShownFrame = null;
        document.addEventListener("visibilitychange", () => {
          if (!document.hidden) {
            requestAnimationFrame(() => { window.__benchShownFrame = performance.now(); });
          }
        }, {once: true});
        return performance.now();""", page=page)
    session.tray_menu().click("Открыть QOR CLUB")
    shown = harness.wait_for("the shown page's first frame", lambda: session.eval(
        "return window.__benchShownFrame;", page=page), 30, interval=0.05)
    return shown - started


def start_signed_in_hidden(session: harness.Session, client: Path,
                           env: dict[str, str] | None = None) -> float:
    """Starts the client with a saved session, hides its main window once the first page has
    loaded and waits for its live connection; answers the load time as start_first_page does."""
    save_session(session)
    load_ms = start_first_page(session, client, env=env)
    hide_main_window(session)
    session.wait_for_live_client()
    return load_ms


def visible_windows(session: harness.Session) -> set[int]:
    """The client's viewable windows (its main window and toasts share the title)."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                             f"^{harness.MAIN_TITLE}$"], env=session.env, capture_output=True,
                            text=True, timeout=30)
    return {int(line) for line in result.stdout.split()}


def toast_delay_ms(session: harness.Session, message_id: int) -> float:
    """Milliseconds from asking the demo service to push a new message to a new toast window
    being viewable (polled with xdotool: the figure includes up to one poll of a few ms)."""
    before = visible_windows(session)
    event = harness.new_message_event(message_id, 1, username="Bench", content=f"#{message_id}")
    started = time.monotonic()
    if session.push_live(event) != 1:
        raise RuntimeError("the client is not connected")
    harness.wait_for("a new toast", lambda: visible_windows(session) - before, 30,
                     interval=0.002)
    return (time.monotonic() - started) * 1000


def open_toasts(session: harness.Session, count: int) -> None:
    """Has the service push `count` new messages and waits until as many toasts are up (the
    client must be signed in and its main window hidden)."""
    for n in range(count):
        event = harness.new_message_event(1000 + n, 1, username="Bench", content=f"#{n + 1}")
        if session.push_live(event) != 1:
            raise RuntimeError("the client is not connected")
    session.wait_for_toasts(count)


def rest_cpu(session: harness.Session, seconds: float) -> dict[str, float]:
    """tree_cpu of the client over `seconds` once no toast is open and it has settled."""
    session.wait_for_toasts(0)
    time.sleep(SETTLE_S)
    return tree_cpu(session.client.pid, seconds)


def play_music(session: harness.Session) -> str:
    """Plays the demo music page's playlist in the client's main window and answers the driver
    page id of the music page."""
    music = session.navigate(session.service_origin + "/music")
    session.eval('document.getElementById("play").click();', page=music["id"])
    harness.wait_for("music to play", lambda: session.eval(
        "const s = window.qorDemoAudio.last || {}; return s.isPlaying && s.currentMs > 0;",
        page=music["id"]), 60, interval=0.2)
    return music["id"]


def first_play_ms(session: harness.Session, music_page: str) -> float:
    """Plays the playlist from the music page and answers the milliseconds on the page clock from
    the play request to the first state that says the track plays past its start."""
    return session.eval("""
        const t0 = performance.now();
        document.getElementById("play").click();
        return await new Promise((resolve) => {
          const poll = () => {
            const s = window.qorDemoAudio.last || {};
            if (s.isPlaying && s.currentMs > 0) resolve(performance.now() - t0);
            else setTimeout(poll, 2);
          };
          poll();
        });""", page=music_page, timeout=30)


def pause_music(session: harness.Session, music_page: str) -> None:
    session.eval("QORDesktop.pauseAudio();", page=music_page)
    harness.wait_for("the pause", lambda: session.eval(
        "return (window.qorDemoAudio.last || {}).isPlaying === false;", page=music_page), 30,
        interval=0.2)


def music_cpu(session: harness.Session, music_page: str,
              seconds: float) -> tuple[bool, dict[str, float]]:
    """With play_music started on music_page and the main window hidden: settles and answers
    tree_cpu over `seconds` and whether the music still plays at their end."""
    time.sleep(SETTLE_S)
    shares = tree_cpu(session.client.pid, seconds)
    playing = session.eval("return (window.qorDemoAudio.last || {}).isPlaying === true;",
                           page=music_page)
    return playing is True, shares


def invoke_round_trips(session: harness.Session, batches: int, size: int) -> dict[str, object]:
    """Times invoke round trips from the main page of the service (the client must show it):
    "means" holds each batch's mean per call in ms, "calls" each call's time on the page clock,
    "step" the page clock's resolution as seen (ms)."""
    call = f"() => window.__qorInvoke({json.dumps(NO_OP_COMMAND)}, {{reason: 'bench'}})"
    script = f"return await ({INVOKE_BATCHES_JS.read_text()})({call}, {batches}, {size});"
    return session.eval(script, timeout=max(60.0, batches * size * 0.05))
