#!/usr/bin/python3
"""Toast latency and memory: the real client signed in against the demo service, its main
window hidden, in a hermetic session.

Measures:
  latency  from the demo service being asked to push a "new_message" event on /ws to the
           toast window being viewable on the X display (polled with xdotool, so the figure
           includes up to one poll of a few milliseconds), over --events events sent one at a
           time, each once the previous toast is up; p50 and p99.
  memory   PSS summed over the client's process tree with four toasts open minus the same
           with none open (after the toasts of the latency run have closed), each SETTLE_S
           seconds after the state is reached.
The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))

import harness  # noqa: E402
from startup_memory import DEFAULT_CLIENT, mib, tree_pss  # noqa: E402

SETTLE_S = 2.0
TOKEN = "bench-toast-token"


def visible_windows(session: harness.Session) -> set[int]:
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                             f"^{harness.MAIN_TITLE}$"], env=session.env, capture_output=True,
                            text=True, timeout=30)
    return {int(line) for line in result.stdout.split()}


def total_pss(session: harness.Session) -> tuple[int, str]:
    """The tree's PSS in KiB, and its share per program."""
    by_name = tree_pss(session.client.pid)
    parts = ", ".join(f"{name} x{count} {mib(kib)}" for name, (kib, count) in
                      sorted(by_name.items(), key=lambda item: -item[1][0]))
    return sum(kib for kib, _ in by_name.values()), parts


def percentile(values: list[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(p / 100 * (len(ordered) - 1)))]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=int, default=50)
    args = parser.parse_args()
    client = Path(os.environ.get("QOR_CLIENT") or DEFAULT_CLIENT).resolve()
    print(f"client: {client}")

    with harness.Session() as session:
        session.data_dir.mkdir(parents=True)
        (session.data_dir / "session.json").write_text(json.dumps({"token": TOKEN}))
        session.start_client(executable=client)
        session.wait_for_page_load()
        main_window = session.wait_for_window()
        session.close_window(main_window.id)
        harness.wait_for("the main window to hide",
                         lambda: not session.window_info(main_window.id).viewable, 30)
        session.wait_for_live_client()

        time.sleep(SETTLE_S)
        without = total_pss(session)

        latencies = []
        for n in range(args.events):
            before = visible_windows(session)
            event = harness.new_message_event(n + 1, 1, username="Bench", content=f"#{n + 1}")
            started = time.monotonic()
            if session.push_live(event) != 1:
                raise RuntimeError("the client is not connected")
            harness.wait_for("a new toast", lambda: visible_windows(session) - before, 30,
                             interval=0.002)
            latencies.append((time.monotonic() - started) * 1000)
        print(f"latency over {len(latencies)} events: p50 {statistics.median(latencies):.0f} ms, "
              f"p99 {percentile(latencies, 99):.0f} ms, max {max(latencies):.0f} ms")

        session.wait_for_toasts(0, timeout=30)
        for n in range(4):
            session.push_live(harness.new_message_event(1000 + n, 1, username="Bench"))
        session.wait_for_toasts(4)
        time.sleep(SETTLE_S)
        with_four = total_pss(session)
        session.wait_for_toasts(0, timeout=30)
        time.sleep(SETTLE_S)
        after = total_pss(session)
        print(f"PSS, none open before any toast: {mib(without[0])} ({without[1]})")
        print(f"PSS, four open: {mib(with_four[0])} ({with_four[1]})")
        print(f"PSS, none open after they closed: {mib(after[0])} ({after[1]})")
        print(f"four open minus none (before): {mib(with_four[0] - without[0])}; "
              f"minus none (after): {mib(with_four[0] - after[0])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
