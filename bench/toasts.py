#!/usr/bin/python3
"""Toast latency and memory: the real client signed in against the demo service, its main
window hidden, in a hermetic session.

Measures:
  latency  from the demo service being asked to push a "new_message" event on /ws to the
           toast window being viewable on the X display (polled with xdotool, so the figure
           includes up to one poll of a few milliseconds), over --events events sent one at a
           time, each once the previous toast is up; p50 and p99.
  memory   PSS summed over the client's process tree with four toasts open minus the same
           with none open (after the toasts of the latency run have closed), each two
           seconds after the state is reached.
The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from measures import (TOAST_SETTLE_S, client_path, harness, mib, open_toasts,  # noqa: E402
                      percentile, pss_parts, pss_total, start_signed_in_hidden, toast_delay_ms,
                      tree_pss)


def total_pss(session: harness.Session) -> tuple[int, str]:
    """The tree's PSS in KiB, and its share per program."""
    by_name = tree_pss(session.client.pid)
    return pss_total(by_name), pss_parts(by_name)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=int, default=50)
    args = parser.parse_args()
    client = client_path()
    print(f"client: {client}")

    with harness.Session() as session:
        start_signed_in_hidden(session, client)
        time.sleep(TOAST_SETTLE_S)
        without = total_pss(session)

        latencies = [toast_delay_ms(session, n + 1) for n in range(args.events)]
        print(f"latency over {len(latencies)} events: p50 {statistics.median(latencies):.0f} ms, "
              f"p99 {percentile(latencies, 99):.0f} ms, max {max(latencies):.0f} ms")

        session.wait_for_toasts(0, timeout=30)
        open_toasts(session, 4)
        time.sleep(TOAST_SETTLE_S)
        with_four = total_pss(session)
        session.wait_for_toasts(0, timeout=30)
        time.sleep(TOAST_SETTLE_S)
        after = total_pss(session)
        print(f"PSS, none open before any toast: {mib(without[0])} ({without[1]})")
        print(f"PSS, four open: {mib(with_four[0])} ({with_four[1]})")
        print(f"PSS, none open after they closed: {mib(after[0])} ({after[1]})")
        print(f"four open minus none (before): {mib(with_four[0] - without[0])}; "
              f"minus none (after): {mib(with_four[0] - after[0])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
