#!/usr/bin/python3
"""The client beside a bare WebKitGTK window on the same page, on the same machine.

Each run starts, one after the other and each in a fresh hermetic session, the bare window
(build/dev/bench/bare_webkit_window, one web view with WebKit's defaults) on the demo service's
main page, then the client, then the client again for the invoke timing, and measures:
  PSS     over the whole process tree: the bare window's SETTLE_S seconds after its first page;
          the client's signed in with its main window hidden, its player window and four toasts
          open, TOAST_SETTLE_S seconds after the fourth toast;
  load    exec -> arrival at the demo service of the main page's load report (CLOCK_MONOTONIC);
  CPU     of the client's tree at rest (signed in, main window hidden, no toast, nothing playing)
          and then with the music page's playlist playing, window still hidden;
  invoke  per-call round trip of a no-op command from the client's main page, p50 and p99 over
          batch means (see invoke_roundtrip.py).
Prints every run, then the medians of all runs with the median of the runs' client/bare ratios
and the goal; a run whose session fails to come up is reported and left out.
The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from invoke_roundtrip import DEFAULT_BATCHES, DEFAULT_SIZE, invoke_figures  # noqa: E402
from measures import (BARE_WINDOW, TOAST_SETTLE_S, client_path, harness, mib,  # noqa: E402
                      music_cpu, open_toasts, play_music, pss_parts, pss_total, rest_cpu,
                      start_signed_in_hidden, tree_pss)
from startup_memory import first_page_footprint  # noqa: E402

MAIN_PAGE = f"https://{harness.SERVICE_HOST}/"


def bare_run() -> dict[str, float]:
    load_ms, by_name = first_page_footprint(BARE_WINDOW, MAIN_PAGE)
    print(f"  bare   load {load_ms:.0f} ms, PSS {mib(pss_total(by_name))} "
          f"({pss_parts(by_name)})", flush=True)
    return {"load": load_ms, "pss": pss_total(by_name)}


def client_run(rest_s: float, music_s: float) -> dict[str, float]:
    with harness.Session() as session:
        load_ms = start_signed_in_hidden(session, client_path())
        open_toasts(session, 4)
        time.sleep(TOAST_SETTLE_S)
        by_name = tree_pss(session.client.pid)
        rest = rest_cpu(session, rest_s)
        music_page = play_music(session)
        playing, music = music_cpu(session, music_page, music_s)
    if not playing:
        raise RuntimeError("the music stopped while it was measured")
    print(f"  client load {load_ms:.0f} ms, PSS {mib(pss_total(by_name))} "
          f"({pss_parts(by_name)})\n  client CPU at rest {cpu_parts(rest)}\n"
          f"  client CPU with music {cpu_parts(music)}", flush=True)
    return {"load": load_ms, "pss": pss_total(by_name), "rest": sum(rest.values()),
            "music": sum(music.values())}


def cpu_parts(shares: dict[str, float]) -> str:
    parts = ", ".join(f"{name} {share:.2f}" for name, share in
                      sorted(shares.items(), key=lambda item: -item[1]))
    return f"{sum(shares.values()):.2f} % ({parts})"


def measure_run(args: argparse.Namespace) -> tuple[dict[str, float], ...]:
    bare = bare_run()
    client = client_run(args.rest_seconds, args.music_seconds)
    invoke = invoke_figures(args.batches, args.size)
    print(f"  invoke p50 {invoke['p50']:.3f} ms, p99 {invoke['p99']:.3f} ms", flush=True)
    return bare, client, invoke


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rest-seconds", type=float, default=30.0)
    parser.add_argument("--music-seconds", type=float, default=15.0)
    parser.add_argument("--batches", type=int, default=DEFAULT_BATCHES)
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE)
    args = parser.parse_args()
    print(f"client: {client_path()}\nbare window: {BARE_WINDOW}\npage: {MAIN_PAGE}")

    bare, client, invoke = [], [], []
    for run in range(1, args.runs + 1):
        print(f"run {run}", flush=True)
        try:
            figures = measure_run(args)
        except Exception as error:  # noqa: BLE001 - a flaky desktop session costs one run only
            print(f"  run {run} failed: {type(error).__name__}: {error}", flush=True)
            continue
        for runs, run_figures in zip((bare, client, invoke), figures):
            runs.append(run_figures)
    if not bare:
        return 1

    def median(runs: list[dict[str, float]], key: str) -> float:
        return statistics.median(run[key] for run in runs)

    def ratio(key: str) -> str:
        return f"{statistics.median(c[key] / b[key] for b, c in zip(bare, client)):.2f}x"

    rows = [
        ("PSS, whole process tree", mib(median(bare, "pss")), mib(median(client, "pss")),
         ratio("pss"), "<= 1.15x"),
        ("exec -> main page load report", f"{median(bare, 'load'):.0f} ms",
         f"{median(client, 'load'):.0f} ms", ratio("load"), "<= 1.05x"),
        (f"CPU at rest, hidden ({args.rest_seconds:g} s)", "-",
         f"{median(client, 'rest'):.2f} %", "", "<= 0.5 %"),
        (f"CPU music playing, hidden ({args.music_seconds:g} s)", "-",
         f"{median(client, 'music'):.2f} %", "", "<= 3 %"),
        ("invoke round trip p50", "-", f"{median(invoke, 'p50'):.3f} ms", "", "<= 0.3 ms"),
        ("invoke round trip p99", "-", f"{median(invoke, 'p99'):.3f} ms", "", "<= 2 ms"),
    ]
    print(f"\nmedian of {len(bare)} run(s); ratio: median of each run's client/bare (PSS is "
          f"shared with whatever else runs, so pairs measured together compare best); CPU in % "
          f"of one core; invoke per call over {args.batches} batch means of {args.size} calls "
          f"from the main page")
    print(f"{'':<38} {'bare':>10} {'client':>10} {'ratio':>7}  goal")
    for name, bare_figure, client_figure, ratio, goal in rows:
        print(f"{name:<38} {bare_figure:>10} {client_figure:>10} {ratio:>7}  {goal}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
