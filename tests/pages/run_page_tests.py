#!/usr/bin/env python3
"""Runs page scenarios headless: a private Xvfb, a private HOME and runtime folder, generated
test tracks next to a copy of the page, and audio played into GStreamer's fake sink.

usage: run_page_tests.py RUNNER ASSET_DIR PAGE [ASSET...] [--fill NAME=JSON...] --
                         [page_runner arguments]

PAGE and the ASSETs are copied from ASSET_DIR into a temporary folder, together with the tracks
t1.wav … t5.wav (5 s each); the runner then loads PAGE from there over file://. The host's
placeholders in the copies are filled as the client fills them, with the test page's own origin
(a file:// page's is "file://") as the only origin of the invoke function and of the page bridge;
each --fill replaces the placeholder NAME by the JSON text given (e.g. a saved token). In the
page_runner arguments, {site} stands for that folder (e.g. --script {site}/invoke.js runs the
filled copy).
"""

import json
import math
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

TRACK_COUNT = 5
TRACK_SECONDS = 5
SAMPLE_RATE = 8000
PLACEHOLDERS = {
    "__QOR_INVOKE_ORIGINS__": json.dumps(["file://"]),
    "__QOR_IPC_URL__": json.dumps("qor-ipc://localhost/"),
    "__QOR_BRIDGE_ORIGINS__": json.dumps(["file://"]),
}
XVFB_START_TIMEOUT_S = 30

# With every real audio sink ranked out, autoaudiosink falls back to a fake sink that still
# keeps the clock, so tracks play in real time without a sound server or a sound card.
SINKS_RANKED_OUT = ("pulsesink", "alsasink", "oss4sink", "osssink", "jackaudiosink",
                    "pipewiresink", "openalsink")


def write_track(path: Path, frequency: float) -> None:
    frames = bytearray()
    for i in range(SAMPLE_RATE * TRACK_SECONDS):
        frames += struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * i / SAMPLE_RATE)))
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(bytes(frames))


def copy_filled(source: Path, target: Path, placeholders: dict[str, str]) -> None:
    data = source.read_bytes()
    for placeholder, value in placeholders.items():
        data = data.replace(placeholder.encode(), value.encode())
    target.write_bytes(data)


def start_xvfb(env: dict[str, str]) -> tuple[subprocess.Popen, str]:
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "640x480x24"],
        pass_fds=(write_end,), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    # Read up to the newline: Xvfb writes the number and the newline separately and exits if the
    # pipe is closed in between.
    number = b""
    deadline = time.monotonic() + XVFB_START_TIMEOUT_S
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                break
            number += chunk
    finally:
        os.close(read_end)
    number = number.decode().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + number


def main() -> int:
    if "--" not in sys.argv[1:]:
        print(__doc__, file=sys.stderr)
        return 2
    split = sys.argv.index("--")
    head, runner_args = sys.argv[1:split], sys.argv[split + 1:]
    placeholders = dict(PLACEHOLDERS)
    while "--fill" in head:
        at = head.index("--fill")
        name, sep, value = head[at + 1].partition("=") if at + 1 < len(head) else ("", "", "")
        if not sep:
            print(__doc__, file=sys.stderr)
            return 2
        json.loads(value)  # a fill must be JSON text, as the client writes it
        placeholders[name] = value
        del head[at:at + 2]
    if len(head) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    runner, asset_dir, page, *assets = head

    root = Path(tempfile.mkdtemp(prefix="qor-pages-"))
    xvfb = None
    try:
        site = root / "site"
        site.mkdir()
        for name in [page, *assets]:
            copy_filled(Path(asset_dir) / name, site / name, placeholders)
        for n in range(1, TRACK_COUNT + 1):
            write_track(site / f"t{n}.wav", 220.0 * n)

        runtime = root / "runtime"
        runtime.mkdir(mode=0o700)
        home = root / "home"
        home.mkdir()
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            # No session bus: nothing outside this run is reached or started.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + str(runtime / "no-bus"),
            "GST_PLUGIN_FEATURE_RANK": ",".join(f"{sink}:NONE" for sink in SINKS_RANKED_OUT),
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        }
        xvfb, display = start_xvfb(env)
        env["DISPLAY"] = display
        runner_args = [arg.replace("{site}", str(site)) for arg in runner_args]
        return subprocess.run([runner, str(site / page), *runner_args], env=env,
                              stdin=subprocess.DEVNULL, check=False).returncode
    finally:
        if xvfb is not None:
            xvfb.send_signal(signal.SIGTERM)
            try:
                xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
