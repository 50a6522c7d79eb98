#!/usr/bin/python3
"""Start-up time and memory of the client, each run in a fresh hermetic session.

Measures, per run:
  load  time from the client's exec to the arrival at the demo service of the
        main page's "load" report (the page POSTs /__report on its window load
        event), both read on CLOCK_MONOTONIC;
  PSS   proportional set size summed over the client and all its descendants
        (WebKitWebProcess, WebKitNetworkProcess, ...), from
        /proc/<pid>/smaps_rollup, SETTLE_S seconds after that load.
Prints every run and the medians. The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from measures import (SETTLE_S, client_path, harness, mib, pss_parts, pss_total,  # noqa: E402
                      start_first_page, tree_pss)


def first_page_footprint(executable: Path, *args: str) -> tuple[float, dict[str, list[int]]]:
    """In a fresh session: the load time of the program's first page (start_first_page) and its
    tree's PSS per program SETTLE_S seconds later."""
    with harness.Session() as session:
        load_ms = start_first_page(session, executable, *args)
        time.sleep(SETTLE_S)
        if session.client.poll() is not None:
            raise RuntimeError(f"{executable.name} exited with status {session.client.returncode}")
        by_name = tree_pss(session.client.pid)
    return load_ms, by_name


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    client = client_path()

    print(f"client: {client}")
    print("load = exec of the client -> arrival of the main page's load report (/__report) "
          "at the demo service")
    print(f"PSS  = sum over the client's process tree, {SETTLE_S:g} s after that load")
    loads, totals = [], []
    for run in range(1, args.runs + 1):
        load_ms, by_name = first_page_footprint(client)
        loads.append(load_ms)
        totals.append(pss_total(by_name))
        print(f"run {run}: load {load_ms:.0f} ms, PSS {mib(totals[-1])} ({pss_parts(by_name)})",
              flush=True)
    print(f"median of {args.runs}: load {statistics.median(loads):.0f} ms, "
          f"PSS {mib(statistics.median(totals))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
