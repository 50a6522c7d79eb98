#!/usr/bin/python3
"""CPU use and memory of the client while music plays with the main window hidden.

Starts the client in a hermetic session against the demo service, plays the demo music page's
playlist, hides the main window with a close request (as a user would), lets it settle, then
prints over a measuring window:
  CPU  the CPU time of the client and all its descendants (web and network processes) divided
       by the wall time, in percent of one core, per program and in total;
  PSS  proportional set size summed over the same process tree (main, audio and network
       processes), at the end of the window.
The client is $QOR_CLIENT, else the dev build.
"""

import os
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))

import harness  # noqa: E402
from startup_memory import tree_pss  # noqa: E402

SETTLE_S = 3.0
MEASURE_S = 15.0
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(root_pid: int) -> dict[str, int]:
    """utime + stime in clock ticks per program name over root_pid and its descendants."""
    by_name: dict[str, int] = {}
    for pid in [root_pid, *harness.descendants(root_pid)]:
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
            argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
        except OSError:
            continue
        # Fields after the parenthesised command name; utime and stime are the 14th and 15th.
        fields = stat[stat.rindex(")") + 2:].split()
        name = os.path.basename(argv0.decode(errors="replace"))
        by_name[name] = by_name.get(name, 0) + int(fields[11]) + int(fields[12])
    return by_name


def main() -> int:
    client = Path(os.environ.get("QOR_CLIENT", REPO / "build/dev/src/app/qor-club-desktop"))
    with harness.Session() as session:
        proc = session.start_client(executable=client)
        session.wait_for_page_load()
        main_window = session.wait_for_window()
        music = session.navigate(session.service_origin + "/music")
        session.eval('document.getElementById("play").click();', page=music["id"])
        harness.wait_for("music to play", lambda: session.eval(
            "const s = window.qorDemoAudio.last || {}; return s.isPlaying && s.currentMs > 0;",
            page=music["id"]), 60, interval=0.2)
        session.close_window(main_window.id)
        harness.wait_for("the main window to hide",
                         lambda: not session.window_info(main_window.id).viewable, 30)
        time.sleep(SETTLE_S)

        before, started = cpu_ticks(proc.pid), time.monotonic()
        time.sleep(MEASURE_S)
        after, wall = cpu_ticks(proc.pid), time.monotonic() - started
        playing = session.eval("return (window.qorDemoAudio.last || {}).isPlaying === true;",
                               page=music["id"])
        pss = tree_pss(proc.pid)

    print(f"music playing: {playing}, main window hidden, measured over {wall:.1f} s")
    total = 0.0
    for name in sorted(after):
        percent = 100.0 * (after[name] - before.get(name, 0)) / TICKS / wall
        total += percent
        print(f"  CPU {name:<24} {percent:5.1f} % of one core")
    print(f"  CPU {'whole tree':<24} {total:5.1f} % of one core")
    pss_total = sum(kib for kib, _ in pss.values())
    for name, (kib, count) in sorted(pss.items()):
        print(f"  PSS {name:<24} {kib / 1024:7.1f} MiB in {count} process(es)")
    print(f"  PSS {'whole tree':<24} {pss_total / 1024:7.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
