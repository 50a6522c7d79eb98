#!/usr/bin/python3
"""Cadence of the hidden player window and the latency of a play request to it.

Runs build/dev/bench/audio_cadence_bench (or $QOR_AUDIO_CADENCE_BENCH) in a hermetic desktop
session and prints what it measured: how many calls for commands the player page makes with
nothing queued, the time from play_audio to the answer that hands the command to the page, and
the invoke round trip from the page.
"""

import os
import sys
from pathlib import Path

sys.dont_write_bytecode = True
REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

import harness  # noqa: E402

DEFAULT_BENCH = REPO / "build" / "dev" / "bench" / "audio_cadence_bench"
TIMEOUT_S = 120
BENCH_PORT = 39543


def main() -> int:
    bench = Path(os.environ.get("QOR_AUDIO_CADENCE_BENCH", DEFAULT_BENCH))
    # The bench talks to no service: keep off the port the end-to-end tests use.
    with harness.Session(port=BENCH_PORT) as session:
        proc = session.start_client(executable=bench)
        status = proc.wait(timeout=TIMEOUT_S)
        print(session.client_log_path.read_text(), end="")
    return status


if __name__ == "__main__":
    sys.exit(main())
