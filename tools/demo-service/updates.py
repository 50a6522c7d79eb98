"""The demo site's self-update feed: the update manifest and an installer stand-in.

The installer is a small shell script: started, it writes the arguments it was given, one a line,
to a file beside itself named after it with ".args" added, and exits. Padding after its exit line
gives it a few megabytes, so the client's download progress shows; its bytes go out in pieces with
short pauses.

Control endpoints:
  GET  /update   the published manifest and the installer's size
  POST /update {"version"?, "notes"?, "mandatory"?, "sha256"?}   changes what is published; the
               checksum follows the installer unless one is given (a wrong one tests the check)
"""

import hashlib
import json
import threading
from dataclasses import dataclass, field

from http_types import Request, Response

MANIFEST_PATH = "/public/downloads/qor-club-velt-update.json"
INSTALLER_PATH = "/public/downloads/QOR-CLUB-Velt-Setup-x64.exe"
PADDING_BYTES = 4 * 1024 * 1024
PACE_S = 0.05

INSTALLER_SCRIPT = b"""#!/bin/sh
# QOR CLUB installer stand-in: records its arguments beside itself and exits.
printf '%s\\n' "$@" > "$0.args"
exit 0
"""


def installer_bytes() -> bytes:
    line = b"# " + b"-" * 1021 + b"\n"
    return INSTALLER_SCRIPT + line * (PADDING_BYTES // len(line))


@dataclass
class UpdateFeed:
    version: str = "0.3.0"
    notes: str = "Демо-обновление QOR CLUB"
    mandatory: bool = False
    sha256: str | None = None
    installer: bytes = field(default_factory=installer_bytes)
    lock: threading.Lock = field(default_factory=threading.Lock)

    def manifest(self, origin: str) -> dict:
        with self.lock:
            return {
                "version": self.version,
                "setupUrl": origin + INSTALLER_PATH,
                "notes": self.notes,
                "sha256": self.sha256 or hashlib.sha256(self.installer).hexdigest(),
                "mandatory": self.mandatory,
            }

    def change(self, fields: dict) -> None:
        with self.lock:
            for name in ("version", "notes", "mandatory", "sha256"):
                if name in fields:
                    setattr(self, name, fields[name])


def manifest(state, request: Request) -> Response:
    body = json.dumps(state.updates.manifest(state.service_origin)).encode()
    return Response(body=body, content_type="application/json")


def installer(state, request: Request) -> Response:
    return Response(body=state.updates.installer, content_type="application/octet-stream",
                    pace_s=PACE_S)


def control_read(state, body: object) -> tuple[int, object]:
    return 200, {**state.updates.manifest(state.service_origin),
                 "installerBytes": len(state.updates.installer)}


def control_change(state, body: object) -> tuple[int, object]:
    if not isinstance(body, dict):
        return 400, {"error": "body must be a JSON object"}
    state.updates.change(body)
    return control_read(state, None)


ROUTES = {("GET", MANIFEST_PATH): manifest, ("GET", INSTALLER_PATH): installer}
CONTROL = {("GET", "/update"): control_read, ("POST", "/update"): control_change}
