#!/usr/bin/python3
"""Round trip of an invoke from a page of the service, in the client's main window.

Starts the client in a hermetic session against the demo service and, in its main page, awaits
--batches batches of --size sequential `window.__qorInvoke` calls of a command that does nothing
(after 50 unmeasured ones). The page clock is coarse, so a batch is timed as a whole and its
mean is one sample of the per-call time; p50 and p99 are taken over those samples. Each single
call is timed too, at the page clock's resolution (printed), as a check on the tail that batch
means smooth away. The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import statistics
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from measures import client_path, harness, invoke_round_trips, percentile  # noqa: E402

DEFAULT_BATCHES = 60
DEFAULT_SIZE = 50


def invoke_figures(batches: int, size: int) -> dict[str, float]:
    """In a fresh session with the client's first page loaded: p50/p99 in ms of the batch means
    ("p50", "p99") and of the single calls ("call_p50", "call_p99", "call_max"), and the page
    clock's resolution ("step")."""
    with harness.Session() as session:
        session.start_client(executable=client_path())
        session.wait_for_page_load()
        timed = invoke_round_trips(session, batches, size)
    means, calls = timed["means"], timed["calls"]
    return {"p50": statistics.median(means), "p99": percentile(means, 99),
            "call_p50": statistics.median(calls), "call_p99": percentile(calls, 99),
            "call_max": max(calls), "step": timed["step"]}


def describe(figures: dict[str, float], batches: int, size: int) -> list[str]:
    return [
        f"per call, from {batches} batch means of {size} calls: "
        f"p50 {figures['p50']:.3f} ms, p99 {figures['p99']:.3f} ms",
        f"single calls on the page clock (resolution {figures['step']:.3f} ms): "
        f"p50 {figures['call_p50']:.3f} ms, p99 {figures['call_p99']:.3f} ms, "
        f"max {figures['call_max']:.3f} ms",
    ]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batches", type=int, default=DEFAULT_BATCHES)
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE)
    args = parser.parse_args()
    print(f"client: {client_path()}")
    print("\n".join(describe(invoke_figures(args.batches, args.size), args.batches, args.size)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
