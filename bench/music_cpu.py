#!/usr/bin/python3
"""CPU use and memory of the client while music plays with the main window hidden.

Starts the client in a hermetic session against the demo service, plays the demo music page's
playlist, hides the main window with a close request (as a user would), lets it settle, then
prints over --seconds (default 15):
  CPU  the CPU time of the client and all its descendants (web and network processes) divided
       by the wall time, in percent of one core, per program and in total;
  PSS  proportional set size summed over the same process tree (main, audio and network
       processes), at the end of the window.
The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from measures import (client_path, cpu_lines, harness, hide_main_window, mib,  # noqa: E402
                      music_cpu, play_music, pss_total, tree_pss)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=15.0)
    args = parser.parse_args()
    with harness.Session() as session:
        session.start_client(executable=client_path())
        session.wait_for_page_load()
        music = play_music(session)
        hide_main_window(session)
        playing, shares = music_cpu(session, music, args.seconds)
        pss = tree_pss(session.client.pid)

    print(f"music playing: {playing}, main window hidden, measured over {args.seconds:.0f} s")
    print("\n".join(cpu_lines(shares)))
    for name, (kib, count) in sorted(pss.items()):
        print(f"  PSS {name:<24} {mib(kib):>10} in {count} process(es)")
    print(f"  PSS {'whole tree':<24} {mib(pss_total(pss)):>10}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
