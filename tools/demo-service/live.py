"""The live endpoint of the demo service: WebSocket (RFC 6455) on /ws over the site's TLS.

A client opens /ws and sends {"type":"auth","token":...} first; a token is valid when it is not
empty and the control endpoint has not refused it (POST /live/refuse). The service answers
"auth_ok" or "auth_error" (and keeps the connection open either way, as the client closes it).

The hub also plays the service's side of playback handoff. Devices announce themselves with
"music:hello"; "music:get" answers a "music:snapshot"; "music:state" with `claim` (or from the
active device) makes its sender the active device, tells the previous one "music:deactivate" and
sends every device a new snapshot; "music:command" goes to the active device; "music:transfer"
sends the target "music:load" with the active device's last state, deactivates the old one and
makes the target active. Besides the clients on /ws, tests drive scripted devices through the
control endpoint: what such a device "sends" is handled as above, and what the service sends it
waits in its inbox.

Tokens are never recorded: an "auth" message is kept with its token replaced.
"""

from __future__ import annotations

import base64
import hashlib
import itertools
import json
import os
import select
import socket
import struct
import threading
from dataclasses import dataclass, field
from typing import TYPE_CHECKING

from recorder import monotonic_ms

if TYPE_CHECKING:
    from http_types import Request
    from state import ServiceState

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MAX_MESSAGE_BYTES = 4 * 1024 * 1024
# The client pings after 30 quiet seconds; a connection silent for much longer is gone.
READ_TIMEOUT_S = 120
WRITE_TIMEOUT_S = 30

TEXT, BINARY, CLOSE, PING, PONG, CONTINUATION = 0x1, 0x2, 0x8, 0x9, 0xA, 0x0


class ProtocolError(Exception):
    pass


def is_upgrade(request: Request) -> bool:
    return (request.method == "GET" and request.path == "/ws"
            and request.headers.get("upgrade", "").lower() == "websocket")


def accept_key(key: str) -> str:
    return base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()


def parse_frame(buffer: bytearray) -> tuple[bool, int, bytes] | None:
    """Takes one client frame off the buffer: (fin, opcode, unmasked payload), or None while it
    is incomplete. Client frames must be masked."""
    if len(buffer) < 2:
        return None
    fin, opcode = bool(buffer[0] & 0x80), buffer[0] & 0x0F
    masked, length, at = bool(buffer[1] & 0x80), buffer[1] & 0x7F, 2
    if length == 126:
        if len(buffer) < 4:
            return None
        (length,), at = struct.unpack_from("!H", buffer, 2), 4
    elif length == 127:
        if len(buffer) < 10:
            return None
        (length,), at = struct.unpack_from("!Q", buffer, 2), 10
    if not masked:
        raise ProtocolError("unmasked client frame")
    if length > MAX_MESSAGE_BYTES:
        raise ProtocolError("frame too long")
    if len(buffer) < at + 4 + length:
        return None
    mask = bytes(buffer[at:at + 4])
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(buffer[at + 4:at + 4 + length]))
    del buffer[:at + 4 + length]
    return fin, opcode, payload


def encode_frame(opcode: int, payload: bytes) -> bytes:
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 1 << 16:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


def compact(message: object) -> str:
    return json.dumps(message, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def _token_digest(token: str) -> str:
    return hashlib.sha256(token.encode()).hexdigest()


class LiveConnection:
    """One client on /ws. Only its serving thread touches the TLS socket (OpenSSL does not take
    a read and a write from two threads at once): send() from any thread queues the frame and
    wakes that thread."""

    def __init__(self, number: int, sock: socket.socket) -> None:
        self.number = number
        self.opened_ms = monotonic_ms()
        self.closed_ms: float | None = None
        self.authed = False
        self.device_id: str | None = None
        self.socket = sock
        self._lock = threading.Lock()
        self._outgoing: list[bytes] = []
        self._closing = False
        self.wake_read, self._wake_write = os.pipe()

    def send_frame(self, opcode: int, payload: bytes) -> bool:
        with self._lock:
            if self.closed_ms is not None:
                return False
            self._outgoing.append(encode_frame(opcode, payload))
        os.write(self._wake_write, b"x")
        return True

    def send(self, message: object) -> bool:
        return self.send_frame(TEXT, compact(message).encode())

    def close(self) -> None:
        with self._lock:
            self._closing = True
        self.send_frame(CLOSE, struct.pack("!H", 1000))

    def take_outgoing(self) -> tuple[list[bytes], bool]:
        """Frames to write now, and whether the connection ends after them."""
        with self._lock:
            frames, self._outgoing = self._outgoing, []
            return frames, self._closing

    def finish(self) -> None:
        with self._lock:
            self.closed_ms = monotonic_ms()
        os.close(self.wake_read)
        os.close(self._wake_write)

    def describe(self) -> dict:
        return {"number": self.number, "opened_ms": self.opened_ms, "closed_ms": self.closed_ms,
                "authed": self.authed, "deviceId": self.device_id}


@dataclass
class Device:
    id: str
    name: str = ""
    type: str = ""
    can_play: bool = True
    # A client's connection, or None for a scripted device (whose messages go to its inbox).
    connection: LiveConnection | None = None
    inbox: list[dict] = field(default_factory=list)

    def describe(self) -> dict:
        return {"id": self.id, "name": self.name, "type": self.type, "canPlay": self.can_play,
                "online": self.connection is None or self.connection.closed_ms is None}


class LiveHub:
    """Connections, devices and the active player. Thread-safe."""

    def __init__(self) -> None:
        self._lock = threading.RLock()
        self._numbers = itertools.count(1)
        self._connections: list[LiveConnection] = []
        self._received: list[dict] = []
        self._refused: set[str] = set()
        self._devices: dict[str, Device] = {}
        self._active: str = ""
        self._active_state: object = None

    # Tokens.

    def refuse(self, token: str) -> None:
        with self._lock:
            self._refused.add(_token_digest(token))

    def accepts(self, token: object) -> bool:
        with self._lock:
            return isinstance(token, str) and token != "" and \
                _token_digest(token) not in self._refused

    # Clients on /ws.

    def serve(self, handler, request: Request) -> None:
        """Runs one WebSocket connection on the request handler's socket until it ends."""
        key = request.headers.get("sec-websocket-key", "")
        if request.headers.get("sec-websocket-version") != "13" or not key:
            handler.send_response(400)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        handler.send_response(101)
        handler.send_header("Upgrade", "websocket")
        handler.send_header("Connection", "Upgrade")
        handler.send_header("Sec-WebSocket-Accept", accept_key(key))
        handler.end_headers()
        handler.wfile.flush()
        handler.close_connection = True
        # Reads wait in select(); this bounds a write to a client that stopped reading.
        handler.connection.settimeout(WRITE_TIMEOUT_S)

        connection = LiveConnection(next(self._numbers), handler.connection)
        with self._lock:
            self._connections.append(connection)
        try:
            self._run(connection)
        finally:
            connection.finish()

    def _run(self, connection: LiveConnection) -> None:
        sock = connection.socket
        buffer = bytearray()
        message, kind = b"", TEXT
        while True:
            frames, closing = connection.take_outgoing()
            try:
                for frame in frames:
                    sock.sendall(frame)
            except OSError:
                return
            if closing:
                return
            # TLS may hold decrypted bytes that select() cannot see.
            if sock.pending() == 0:
                readable, _, _ = select.select([sock, connection.wake_read], [], [],
                                               READ_TIMEOUT_S)
                if not readable:
                    return
                if connection.wake_read in readable:
                    os.read(connection.wake_read, 4096)
                if sock not in readable:
                    continue
            try:
                data = sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            buffer += data
            try:
                while (frame := parse_frame(buffer)) is not None:
                    fin, opcode, payload = frame
                    if opcode == PING:
                        connection.send_frame(PONG, payload)
                        self._record(connection, {"ping": True})
                    elif opcode == CLOSE:
                        connection.send_frame(CLOSE, payload[:2])
                        connection.close()
                    elif opcode in (TEXT, BINARY, CONTINUATION):
                        if opcode != CONTINUATION:
                            message, kind = b"", opcode
                        message += payload
                        if len(message) > MAX_MESSAGE_BYTES:
                            return
                        if fin and kind == TEXT:
                            self._on_text(connection, message)
            except ProtocolError:
                return

    def _record(self, connection: LiveConnection, entry: dict) -> None:
        with self._lock:
            self._received.append({"t_ms": monotonic_ms(), "connection": connection.number,
                                   **entry})

    def _on_text(self, connection: LiveConnection, raw: bytes) -> None:
        try:
            message = json.loads(raw)
        except ValueError:
            self._record(connection, {"text": raw.decode("utf-8", "replace")})
            return
        if not isinstance(message, dict):
            self._record(connection, {"message": message})
            return
        if message.get("type") == "auth":
            with self._lock:
                connection.authed = self.accepts(message.get("token"))
            self._record(connection, {"message": {**message, "token": "(not recorded)"}})
            connection.send({"type": "auth_ok" if connection.authed else "auth_error"})
            return
        self._record(connection, {"message": message})
        if connection.authed:
            self.handle_device_message(message, connection)

    # Playback devices, clients and scripted ones alike.

    def handle_device_message(self, message: dict, connection: LiveConnection | None = None
                              ) -> None:
        kind = message.get("type")
        sender = message.get("deviceId") if isinstance(message.get("deviceId"), str) else ""
        outgoing: list[tuple[Device, dict]] = []
        with self._lock:
            if kind == "music:hello" and sender:
                device = self._devices.setdefault(sender, Device(sender))
                device.name = str(message.get("deviceName", ""))
                device.type = str(message.get("deviceType", ""))
                device.can_play = bool(message.get("canPlay", True))
                device.connection = connection
                if connection is not None:
                    connection.device_id = sender
            elif kind == "music:get":
                device = self._device_of(connection, sender)
                if device:
                    outgoing.append((device, self._snapshot()))
            elif kind == "music:state" and sender:
                previous = self._active
                if message.get("claim") is True or sender == previous or not previous:
                    self._active = sender
                    self._active_state = message.get("state")
                    if previous and previous != sender and previous in self._devices:
                        outgoing.append((self._devices[previous], {"type": "music:deactivate"}))
                    outgoing += self._snapshot_to_all()
            elif kind == "music:command" and self._active in self._devices:
                outgoing.append((self._devices[self._active],
                                 {"type": "music:command", "deviceId": sender,
                                  "command": message.get("command")}))
            elif kind == "music:transfer":
                target = self._devices.get(message.get("targetDeviceId"))
                if target is not None:
                    state = self._active_state if isinstance(self._active_state, dict) else {}
                    state = {**state, "isPlaying": message.get("autoplay") is True}
                    previous = self._active
                    if previous and previous != target.id and previous in self._devices:
                        outgoing.append((self._devices[previous], {"type": "music:deactivate"}))
                    outgoing.append((target, {"type": "music:load", "state": state}))
                    self._active = target.id
                    self._active_state = state
                    outgoing += self._snapshot_to_all()
        for device, out in outgoing:
            self._deliver(device, out)

    def _device_of(self, connection: LiveConnection | None, sender: str) -> Device | None:
        if connection is not None and connection.device_id:
            return self._devices.get(connection.device_id)
        return self._devices.get(sender)

    def _snapshot(self) -> dict:
        active = self._devices.get(self._active)
        return {"type": "music:snapshot", "activeDeviceId": self._active,
                "activeDeviceName": active.name if active else "",
                "devices": [d.describe() for d in self._devices.values()],
                "state": self._active_state}

    def _snapshot_to_all(self) -> list[tuple[Device, dict]]:
        snapshot = self._snapshot()
        return [(device, snapshot) for device in self._devices.values()]

    def _deliver(self, device: Device, message: dict) -> None:
        if device.connection is None:
            with self._lock:
                device.inbox.append({"t_ms": monotonic_ms(), "message": message})
        elif device.connection.closed_ms is None:
            device.connection.send(message)

    # Control.

    def push(self, message: object) -> int:
        """Sends the message to every authenticated open client; answers how many."""
        with self._lock:
            targets = [c for c in self._connections if c.authed and c.closed_ms is None]
        return sum(1 for c in targets if c.send(message))

    def close_all(self) -> int:
        with self._lock:
            targets = [c for c in self._connections if c.closed_ms is None]
        for c in targets:
            c.close()
        return len(targets)

    def received(self) -> list[dict]:
        with self._lock:
            return list(self._received)

    def connections(self) -> list[dict]:
        with self._lock:
            return [c.describe() for c in self._connections]

    def inbox(self, device_id: str) -> list[dict]:
        with self._lock:
            device = self._devices.get(device_id)
            return list(device.inbox) if device else []

    def music(self) -> dict:
        with self._lock:
            return self._snapshot()


def _message_body(body: object) -> dict | None:
    return body if isinstance(body, dict) else None


def control_push(state: ServiceState, body: object) -> tuple[int, object]:
    args = _message_body(body)
    if args is None or "message" not in args:
        return 400, {"error": 'give {"message": ...}'}
    return 200, {"sent": state.live.push(args["message"])}


def control_close(state: ServiceState, body: object) -> tuple[int, object]:
    return 200, {"closed": state.live.close_all()}


def control_refuse(state: ServiceState, body: object) -> tuple[int, object]:
    args = _message_body(body)
    if args is None or not isinstance(args.get("token"), str):
        return 400, {"error": 'give {"token": "..."}'}
    state.live.refuse(args["token"])
    return 200, {"ok": True}


def control_device_send(state: ServiceState, body: object) -> tuple[int, object]:
    """A scripted device sends a message; its deviceId is filled in when missing."""
    args = _message_body(body)
    if args is None or not isinstance(args.get("deviceId"), str) or \
            not isinstance(args.get("message"), dict):
        return 400, {"error": 'give {"deviceId": "...", "message": {...}}'}
    state.live.handle_device_message({"deviceId": args["deviceId"], **args["message"]})
    return 200, {"ok": True}


def control_device_inbox(state: ServiceState, body: object) -> tuple[int, object]:
    args = _message_body(body)
    if args is None or not isinstance(args.get("deviceId"), str):
        return 400, {"error": 'give {"deviceId": "..."}'}
    return 200, state.live.inbox(args["deviceId"])


CONTROL = {
    ("POST", "/live/push"): control_push,
    ("POST", "/live/close"): control_close,
    ("POST", "/live/refuse"): control_refuse,
    ("GET", "/live/received"): lambda state, body: (200, state.live.received()),
    ("GET", "/live/connections"): lambda state, body: (200, state.live.connections()),
    ("GET", "/live/music"): lambda state, body: (200, state.live.music()),
    ("POST", "/live/device/send"): control_device_send,
    ("POST", "/live/device/inbox"): control_device_inbox,
}
