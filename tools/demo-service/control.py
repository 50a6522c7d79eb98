"""Control endpoint of the demo service: plain HTTP on 127.0.0.1 for tests and tools.

Every answer is JSON. Endpoints are functions from the shared state and the
request's JSON body (None when there is none) to (status, value), registered in
ENDPOINTS by method and path.
"""

import json
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from socketserver import TCPServer
from typing import Callable

import api
import live
import updates
from driver import control_eval
from state import ServiceState

Endpoint = Callable[[ServiceState, object], tuple[int, object]]


def health(state: ServiceState, body: object) -> tuple[int, object]:
    return 200, {"ok": True, "hosts": state.hosts, "port": state.port}


def requests(state: ServiceState, body: object) -> tuple[int, object]:
    return 200, state.recorder.requests()


def reports(state: ServiceState, body: object) -> tuple[int, object]:
    return 200, state.recorder.reports()


def reset(state: ServiceState, body: object) -> tuple[int, object]:
    state.recorder.reset()
    return 200, {"ok": True}


def driver_pages(state: ServiceState, body: object) -> tuple[int, object]:
    return 200, state.driver.pages()


ENDPOINTS: dict[tuple[str, str], Endpoint] = {
    ("GET", "/health"): health,
    ("GET", "/requests"): requests,
    ("GET", "/reports"): reports,
    ("POST", "/reset"): reset,
    ("GET", "/pages"): driver_pages,
    ("POST", "/eval"): control_eval,
    **live.CONTROL,
    **api.CONTROL,
    **updates.CONTROL,
}


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QORClubDemoControl/1"

    def _handle(self) -> None:
        endpoint = ENDPOINTS.get((self.command, self.path))
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length > 0 else b""
        if endpoint is None:
            self._send(404, {"error": f"no endpoint {self.command} {self.path}"})
            return
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            self._send(400, {"error": "body must be JSON"})
            return
        self._send(*endpoint(self.server.state, body))

    def _send(self, status: int, value: object) -> None:
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = _handle

    def log_message(self, format: str, *args: object) -> None:
        pass


class ControlServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port: int, state: ServiceState) -> None:
        self.state = state
        super().__init__(("127.0.0.1", port), ControlHandler)

    def server_bind(self) -> None:
        # HTTPServer.server_bind resolves the host name, which can stall without DNS.
        TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]
