"""The demo site: HTTPS servers, one per host IP, and their routes.

Every request is recorded before it is routed. Routes are plain functions from
a Request to a Response, registered in ROUTES by method and path; pages are
HTML fragments in pages/ wrapped in pages/layout.html and listed in PAGES.
"""

import json
import ssl
import string
import sys
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from socketserver import TCPServer
from typing import Callable
from urllib.parse import parse_qs, urlsplit

from recorder import monotonic_ms
from state import ServiceState

HERE = Path(__file__).resolve().parent
PAGES_DIR = HERE / "pages"
STATIC_DIR = HERE / "static"

# A stalled TLS handshake or an idle keep-alive connection must not hold a
# thread for long.
HANDSHAKE_TIMEOUT_S = 10
IDLE_TIMEOUT_S = 60

MIME_TYPES = {
    ".css": "text/css; charset=utf-8",
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
}


@dataclass
class Request:
    method: str
    path: str
    query: dict[str, list[str]]
    host: str
    headers: dict[str, str]
    body: bytes
    t_ms: float


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    content_type: str = "text/html; charset=utf-8"
    headers: dict[str, str] = field(default_factory=dict)


# Site pages: path -> (navigation label, document title, fragment file).
PAGES = {
    "/": ("Home", "QOR CLUB", "home.html"),
}


def _render_page(path: str) -> bytes:
    _, title, fragment = PAGES[path]
    current = ' aria-current="page"'
    nav = "".join(f'<a href="{p}"{current if p == path else ""}>{label}</a>'
                  for p, (label, _, _) in PAGES.items())
    layout = string.Template((PAGES_DIR / "layout.html").read_text())
    return layout.substitute(title=title, nav=nav,
                             main=(PAGES_DIR / fragment).read_text()).encode()


def page(state: ServiceState, request: Request) -> Response:
    return Response(body=_render_page(request.path))


def static_file(state: ServiceState, request: Request) -> Response:
    name = request.path.removeprefix("/static/")
    path = STATIC_DIR / name
    if "/" in name or not path.is_file():
        return not_found(state, request)
    return Response(body=path.read_bytes(),
                    content_type=MIME_TYPES.get(path.suffix, "application/octet-stream"))


def report(state: ServiceState, request: Request) -> Response:
    try:
        body = json.loads(request.body)
    except ValueError:
        return Response(400, b"report body must be JSON", "text/plain; charset=utf-8")
    state.recorder.add_report(host=request.host, body=body, t_ms=request.t_ms)
    return Response(204)


def not_found(state: ServiceState, request: Request) -> Response:
    return Response(404, b"<!doctype html><title>Not found</title><p>Not found.</p>")


Route = Callable[[ServiceState, Request], Response]

ROUTES: dict[tuple[str, str], Route] = {
    **{("GET", path): page for path in PAGES},
    ("POST", "/__report"): report,
}

PREFIX_ROUTES: list[tuple[str, str, Route]] = [
    ("GET", "/static/", static_file),
]


def _route(method: str, path: str) -> Route | None:
    if (method, path) in ROUTES:
        return ROUTES[(method, path)]
    for route_method, prefix, route in PREFIX_ROUTES:
        if method == route_method and path.startswith(prefix):
            return route
    return None


def _allowed_methods(path: str) -> list[str]:
    return sorted({m for (m, p) in ROUTES if p == path} |
                  {m for m, prefix, _ in PREFIX_ROUTES if path.startswith(prefix)})


class SiteHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QORClubDemo/1"
    timeout = IDLE_TIMEOUT_S

    def _handle(self) -> None:
        t_ms = monotonic_ms()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        url = urlsplit(self.path)
        state: ServiceState = self.server.state
        headers: dict[str, str] = {}
        for name, value in self.headers.items():
            key = name.lower()
            headers[key] = f"{headers[key]}, {value}" if key in headers else value
        host = self.headers.get("Host", "")
        state.recorder.add_request(method=self.command, host=host, path=self.path,
                                   headers=headers, body=body,
                                   server=f"{self.server.server_address[0]}:{state.port}",
                                   t_ms=t_ms)

        method = "GET" if self.command == "HEAD" else self.command
        request = Request(method, url.path, parse_qs(url.query), host, headers, body, t_ms)
        route = _route(method, url.path)
        if route is not None:
            response = route(state, request)
        elif _allowed_methods(url.path):
            response = Response(405, b"method not allowed", "text/plain; charset=utf-8",
                                {"Allow": ", ".join(_allowed_methods(url.path))})
        else:
            response = not_found(state, request)
        self._send(response)

    def _send(self, response: Response) -> None:
        self.send_response(response.status)
        if response.status != 204:
            self.send_header("Content-Type", response.content_type)
            self.send_header("Content-Length", str(len(response.body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in response.headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD" and response.status != 204:
            self.wfile.write(response.body)

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = _handle

    def log_message(self, format: str, *args: object) -> None:
        # Requests are recorded for the control endpoint; stderr stays for errors.
        pass


class TlsServer(ThreadingHTTPServer):
    """Accepts TCP on the listening thread, does the TLS handshake on the request's own thread."""

    daemon_threads = True

    def __init__(self, address: tuple[str, int], context: ssl.SSLContext,
                 state: ServiceState) -> None:
        self.context = context
        self.state = state
        super().__init__(address, SiteHandler)

    def server_bind(self) -> None:
        # HTTPServer.server_bind resolves the host name, which can stall without DNS.
        TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def finish_request(self, request, client_address) -> None:
        request.settimeout(HANDSHAKE_TIMEOUT_S)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            tls.close()

    def handle_error(self, request, client_address) -> None:
        # A client that drops its connection is normal; anything else is a bug here.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def bind(state: ServiceState, context: ssl.SSLContext) -> list[TlsServer]:
    """Binds one server per host IP; with port 0 the first one picks the port for all."""
    servers = []
    for ip in state.hosts:
        server = TlsServer((ip, state.port), context, state)
        state.port = server.server_address[1]
        servers.append(server)
    return servers
