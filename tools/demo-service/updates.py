"""The demo site's self-update feed: the update manifest, an installer stand-in and a Debian
package of the release.

The installer is a small shell script: started, it writes the arguments it was given, one a line,
to a file beside itself named after it with ".args" added, and exits. Padding after its exit line
gives it a few megabytes, so the client's download progress shows; its bytes go out in pieces with
short pauses.

The Debian package is a valid package named like the client's ("qor-club-desktop", the published
version, this machine's architecture) that holds a few megabytes of padding only, built here with
dpkg-deb; it goes out paced like the installer. A test may publish a real package file instead.

Control endpoints:
  GET  /update   the published manifest and the installer's and package's sizes
  POST /update {"version"?, "notes"?, "mandatory"?, "sha256"?, "linuxDebSha256"?, "debFile"?,
               "linuxDeb"?}   changes what is published; each checksum follows its file unless one
               is given (a wrong one tests the check); "debFile" names a package file on this
               machine to publish instead of the built one ("" returns to the built one);
               "linuxDeb": false publishes a Windows-only release
"""

import hashlib
import json
import subprocess
import tempfile
import threading
from dataclasses import dataclass, field
from pathlib import Path

from http_types import Request, Response

MANIFEST_PATH = "/public/downloads/qor-club-velt-update.json"
INSTALLER_PATH = "/public/downloads/QOR-CLUB-Velt-Setup-x64.exe"
PACKAGE_PATH = "/public/downloads/qor-club-desktop_amd64.deb"
PACKAGE_NAME = "qor-club-desktop"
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


def build_package(version: str) -> bytes:
    """A package of the client's name at `version` for this machine, holding padding only."""
    architecture = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                  capture_output=True, text=True).stdout.strip()
    with tempfile.TemporaryDirectory() as work:
        root = Path(work) / "root"
        (root / "DEBIAN").mkdir(parents=True)
        (root / "DEBIAN" / "control").write_text(
            f"Package: {PACKAGE_NAME}\nVersion: {version}\nArchitecture: {architecture}\n"
            "Maintainer: QOR CLUB <desktop@qor.club>\n"
            "Description: QOR CLUB demo update package\n")
        padding = root / "usr" / "share" / PACKAGE_NAME / "demo-padding"
        padding.parent.mkdir(parents=True)
        padding.write_bytes(bytes(range(256)) * (PADDING_BYTES // 256))
        deb = Path(work) / "package.deb"
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Znone", "--build", str(root),
                        str(deb)], check=True, capture_output=True)
        return deb.read_bytes()


@dataclass
class UpdateFeed:
    version: str = "0.3.0"
    notes: str = "Демо-обновление QOR CLUB"
    mandatory: bool = False
    sha256: str | None = None
    package_sha256: str | None = None
    with_package: bool = True
    installer: bytes = field(default_factory=installer_bytes)
    package: bytes = b""
    package_file: str = ""
    lock: threading.Lock = field(default_factory=threading.Lock)

    def __post_init__(self) -> None:
        self.package = build_package(self.version)

    def manifest(self, origin: str) -> dict:
        with self.lock:
            published = {
                "version": self.version,
                "setupUrl": origin + INSTALLER_PATH,
                "notes": self.notes,
                "sha256": self.sha256 or hashlib.sha256(self.installer).hexdigest(),
                "mandatory": self.mandatory,
            }
            if self.with_package:
                published["linuxDebUrl"] = origin + PACKAGE_PATH
                published["linuxDebSha256"] = (self.package_sha256
                                               or hashlib.sha256(self.package).hexdigest())
            return published

    def package_bytes(self) -> bytes:
        with self.lock:
            return self.package

    def change(self, fields: dict) -> None:
        with self.lock:
            for name in ("version", "notes", "mandatory", "sha256"):
                if name in fields:
                    setattr(self, name, fields[name])
            if "linuxDebSha256" in fields:
                self.package_sha256 = fields["linuxDebSha256"]
            if "linuxDeb" in fields:
                self.with_package = bool(fields["linuxDeb"])
            if "debFile" in fields:
                self.package_file = fields["debFile"]
            if self.package_file:
                self.package = Path(self.package_file).read_bytes()
            elif "version" in fields or "debFile" in fields:
                self.package = build_package(self.version)


def manifest(state, request: Request) -> Response:
    body = json.dumps(state.updates.manifest(state.service_origin)).encode()
    return Response(body=body, content_type="application/json")


def installer(state, request: Request) -> Response:
    return Response(body=state.updates.installer, content_type="application/octet-stream",
                    pace_s=PACE_S)


def package(state, request: Request) -> Response:
    return Response(body=state.updates.package_bytes(),
                    content_type="application/vnd.debian.binary-package", pace_s=PACE_S)


def control_read(state, body: object) -> tuple[int, object]:
    return 200, {**state.updates.manifest(state.service_origin),
                 "installerBytes": len(state.updates.installer),
                 "packageBytes": len(state.updates.package_bytes())}


def control_change(state, body: object) -> tuple[int, object]:
    if not isinstance(body, dict):
        return 400, {"error": "body must be a JSON object"}
    state.updates.change(body)
    return control_read(state, None)


ROUTES = {("GET", MANIFEST_PATH): manifest, ("GET", INSTALLER_PATH): installer,
          ("GET", PACKAGE_PATH): package}
CONTROL = {("GET", "/update"): control_read, ("POST", "/update"): control_change}
