#!/usr/bin/python3
"""CPU use of the client at rest: signed in, main window hidden, nothing playing.

Starts the client in a hermetic session against the demo service with a saved session (so the
live connection and the activity polling run as they do for a member), hides the main window
with a close request, lets it settle, then prints the CPU time of the client's whole process
tree over --seconds (default 30) per program and in total, in percent of one core.
The client is $QOR_CLIENT, else the dev build.
"""

import argparse
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from measures import (client_path, cpu_lines, harness, rest_cpu,  # noqa: E402
                      start_signed_in_hidden)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()
    with harness.Session() as session:
        start_signed_in_hidden(session, client_path())
        shares = rest_cpu(session, args.seconds)
    print(f"at rest (signed in, main window hidden, nothing playing) over {args.seconds:.0f} s")
    print("\n".join(cpu_lines(shares)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
