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
import os
import statistics
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

import harness  # noqa: E402

SETTLE_S = 3.0
DEFAULT_CLIENT = REPO / "build" / "dev" / "src" / "app" / "qor-club-desktop"


def pss_kib(pid: int) -> int | None:
    """Pss of one process in KiB, or None when it is gone."""
    try:
        rollup = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    return next(int(line.split()[1]) for line in rollup.splitlines() if line.startswith("Pss:"))


def tree_pss(root_pid: int) -> dict[str, list[int]]:
    """PSS in KiB and process count per process name over root_pid and its descendants."""
    by_name: dict[str, list[int]] = {}
    for pid in [root_pid, *harness.descendants(root_pid)]:
        try:
            # comm is cut at 15 characters; argv[0] names WebKit's helpers in full.
            argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
        except OSError:
            continue
        name = os.path.basename(argv0.decode(errors="replace"))
        kib = pss_kib(pid)
        if kib is not None:
            entry = by_name.setdefault(name, [0, 0])
            entry[0] += kib
            entry[1] += 1
    return by_name


def run_once(client: Path) -> tuple[float, dict[str, list[int]]]:
    with harness.Session() as session:
        session.start_client(executable=client)
        report = session.wait_for_page_load()
        load_ms = report["t_ms"] - session.client_started_at * 1000
        time.sleep(SETTLE_S)
        if session.client.poll() is not None:
            raise RuntimeError(f"the client exited with status {session.client.returncode}")
        by_name = tree_pss(session.client.pid)
    return load_ms, by_name


def mib(kib: float) -> str:
    return f"{kib / 1024:.1f} MiB"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    client = Path(os.environ.get("QOR_CLIENT") or DEFAULT_CLIENT).resolve()

    print(f"client: {client}")
    print("load = exec of the client -> arrival of the main page's load report (/__report) "
          "at the demo service")
    print(f"PSS  = sum over the client's process tree, {SETTLE_S:g} s after that load")
    loads, totals = [], []
    for run in range(1, args.runs + 1):
        load_ms, by_name = run_once(client)
        total = sum(kib for kib, _ in by_name.values())
        loads.append(load_ms)
        totals.append(total)
        parts = ", ".join(f"{name} x{count} {mib(kib)}" for name, (kib, count) in
                          sorted(by_name.items(), key=lambda item: -item[1][0]))
        print(f"run {run}: load {load_ms:.0f} ms, PSS {mib(total)} ({parts})", flush=True)
    print(f"median of {args.runs}: load {statistics.median(loads):.0f} ms, "
          f"PSS {mib(statistics.median(totals))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
