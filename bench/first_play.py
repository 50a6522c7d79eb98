#!/usr/bin/python3
"""The first play from the main window once the asset web process has ended.

Starts the client against the demo service (its idle player closing after --player-idle-seconds,
through the demo build's QOR_DEV_PLAYER_IDLE_S), opens the music page, and --runs times: hides
the main window with a close request, waits until the asset web process has ended, shows the
window again from the tray, waits --after-show-seconds (a user finding the play button) and
plays the playlist, timing on the page clock the play request to the first state that says the
track plays past its start. Prints each run and the median.
The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from measures import (client_path, first_play_ms, harness, hide_main_window,  # noqa: E402
                      pause_music, wait_for_asset_process_end)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--after-show-seconds", type=float, default=1.0)
    parser.add_argument("--player-idle-seconds", type=float, default=3.0)
    args = parser.parse_args()
    times = []
    with harness.Session() as session:
        session.start_client(executable=client_path(),
                             env={"QOR_DEV_PLAYER_IDLE_S": f"{args.player_idle_seconds:g}"})
        session.wait_for_page_load()
        music = session.navigate(session.service_origin + "/music")["id"]
        for run in range(1, args.runs + 1):
            hide_main_window(session)
            wait_for_asset_process_end(session, args.player_idle_seconds + 60)
            session.tray_menu().click("Открыть QOR CLUB")
            session.wait_for_window()
            time.sleep(args.after_show_seconds)
            times.append(first_play_ms(session, music))
            print(f"  run {run}: first play {times[-1]:.0f} ms", flush=True)
            pause_music(session, music)
    print(f"first play from the shown window, {args.after_show_seconds:g} s after it was shown, "
          f"no asset process before: median {statistics.median(times):.0f} ms "
          f"({min(times):.0f}-{max(times):.0f}) over {len(times)} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
