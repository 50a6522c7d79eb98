#!/usr/bin/python3
"""QOR CLUB demo service: a local stand-in of the members' site for the client.

Serves the site over HTTPS on each of three loopback addresses (service, apex
and www host) on one port, with a certificate from a CA it generates at every
start, and a plain-HTTP control endpoint on 127.0.0.1 that tests use to read
what the client sent. When ready it prints one JSON line on stdout:
  {"ca": "<state dir>/ca.pem", "control": <control port>, "port": <site port>}
SIGTERM or SIGINT stop it with exit status 0.
"""

import argparse
import json
import signal
import ssl
import sys
import threading
from pathlib import Path

import certs
import media
import website
from control import ControlServer
from state import ServiceState

STOP_SIGNALS = {signal.SIGTERM, signal.SIGINT}


def parse_args(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=39443,
                        help="HTTPS port on every host (0: pick a free one)")
    parser.add_argument("--other-port", type=int, default=39444,
                        help="second HTTPS port on the service host (0: pick a free one)")
    parser.add_argument("--outside-port", type=int, default=39480,
                        help="HTTP port of the outside origin on 127.0.0.4 (0: pick a free one)")
    parser.add_argument("--hosts", default="127.0.0.1,127.0.0.2,127.0.0.3",
                        help="service, apex and www host IPs, comma-separated")
    parser.add_argument("--control-port", type=int, default=0,
                        help="control endpoint port on 127.0.0.1 (0: pick a free one)")
    parser.add_argument("--state-dir", required=True,
                        help="directory for the generated CA, certificate, key and tracks")
    parser.add_argument("--music-file", type=Path,
                        help="a music file (.wav, .mp3, .ogg) to play first in the playlist")
    args = parser.parse_args(argv)
    args.hosts = [h.strip() for h in args.hosts.split(",")]
    if len(args.hosts) != 3:
        parser.error("--hosts needs exactly three addresses: service, apex, www")
    return args


def main(argv: list[str]) -> int:
    args = parse_args(argv)
    state_dir = Path(args.state_dir).resolve()
    state_dir.mkdir(parents=True, exist_ok=True)
    paths = certs.generate(state_dir, args.hosts)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(paths.cert, paths.key)

    # Serving threads inherit this mask, so the signals reach sigwait below only.
    signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    tracks = media.generate(state_dir / "media", args.music_file)
    state = ServiceState(hosts=args.hosts, port=args.port, other_port=args.other_port,
                         outside_port=args.outside_port, media_dir=state_dir / "media",
                         tracks=tracks)
    servers = [*website.bind(state, context), ControlServer(args.control_port, state)]
    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                         daemon=True).start()

    print(json.dumps({"ca": str(paths.ca), "control": servers[-1].server_address[1],
                      "port": state.port, "other_port": state.other_port,
                      "outside_port": state.outside_port}), flush=True)
    signal.sigwait(STOP_SIGNALS)
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
