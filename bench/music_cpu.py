#!/usr/bin/python3
"""CPU use and memory of the client while music plays with the main window hidden.

Starts the client in a hermetic session against the demo service, plays the demo music page's
playlist, hides the main window with a close request (as a user would), lets it settle, then
prints over --seconds (default 15):
  CPU  the CPU time of the client and all its descendants (web and network processes) divided
       by the wall time, in percent of one core, per program and in total;
  PSS  proportional set size summed over the same process tree (main, audio and network
       processes), at the end of the window;
  per state  the CPU time each state that reached the site cost, in ms, per process and its
       busiest threads: the median over --windows windows of --window-seconds (the machine may
       be busy with other work: medians of several windows compare best).
The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import statistics
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from measures import (client_path, cpu_lines, harness, hide_main_window, mib,  # noqa: E402
                      music_cpu, play_music, pss_total, state_costs, tree_pss)


def per_state_lines(windows: list[dict[str, dict[str, float]]]) -> list[str]:
    """Medians over the windows of each process's cost per state and of its three busiest
    threads."""
    rate = statistics.median(w["client"]["states/s"] for w in windows)
    lines = [f"  states reaching the site: {rate:.1f}/s"]
    total = statistics.median(sum(p["per state"] for p in w.values()) for w in windows)
    for name in windows[0]:
        cost = statistics.median(w[name]["per state"] for w in windows)
        threads = {t: statistics.median(w[name]["threads"].get(t, 0.0) for w in windows)
                   for t in windows[0][name]["threads"]}
        busiest = ", ".join(f"{t} {ms:.2f}" for t, ms in
                            sorted(threads.items(), key=lambda item: -item[1])[:3])
        woken = statistics.median(w[name]["wakeups"] for w in windows)
        lines.append(f"  per state {name:<10} {cost:6.2f} ms, {woken:5.1f} wakeups ({busiest})")
    return [*lines, f"  per state {'all':<10} {total:6.2f} ms"]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--windows", type=int, default=5)
    parser.add_argument("--window-seconds", type=float, default=10.0)
    args = parser.parse_args()
    with harness.Session() as session:
        session.start_client(executable=client_path())
        session.wait_for_page_load()
        music = play_music(session)
        hide_main_window(session)
        playing, shares = music_cpu(session, music, args.seconds)
        pss = tree_pss(session.client.pid)
        windows = state_costs(session, music, args.window_seconds, args.windows)

    print(f"music playing: {playing}, main window hidden, measured over {args.seconds:.0f} s")
    print("\n".join(cpu_lines(shares)))
    for name, (kib, count) in sorted(pss.items()):
        print(f"  PSS {name:<24} {mib(kib):>10} in {count} process(es)")
    print(f"  PSS {'whole tree':<24} {mib(pss_total(pss)):>10}")
    print(f"CPU per state, median of {len(windows)} windows of {args.window_seconds:g} s:")
    print("\n".join(per_state_lines(windows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
