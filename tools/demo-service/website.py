"""The demo site: its HTTPS servers, the outside origin's HTTP server, and their routes.

Every request is recorded before it is routed. Routes are plain functions from a Request to a
Response, registered per site (the club's site, the outside origin) by method and path or by
path prefix.
"""

import json
import ssl
import sys
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from socketserver import TCPServer
from urllib.parse import parse_qs, urlsplit

import api
import downloads
import driver
import live
import media
import pages
import updates
from http_types import Request, Response, Route, text_response
from recorder import monotonic_ms
from state import OUTSIDE_IP, ServiceState

STATIC_DIR = Path(__file__).resolve().parent / "static"

# A stalled TLS handshake or an idle keep-alive connection must not hold a
# thread for long.
HANDSHAKE_TIMEOUT_S = 10
IDLE_TIMEOUT_S = 60
# The piece size of a paced body.
PACED_PIECE_BYTES = 256 * 1024

MIME_TYPES = {
    ".css": "text/css; charset=utf-8",
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
}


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
        return text_response(400, "report body must be JSON")
    state.recorder.add_report(host=request.host, body=body, t_ms=request.t_ms)
    return Response(204)


def not_found(state: ServiceState, request: Request) -> Response:
    return Response(404, b"<!doctype html><title>Not found</title><p>Not found.</p>")


@dataclass
class Site:
    routes: dict[tuple[str, str], Route]
    prefix_routes: list[tuple[str, str, Route]] = field(default_factory=list)

    def route(self, method: str, path: str) -> Route | None:
        if (method, path) in self.routes:
            return self.routes[(method, path)]
        for route_method, prefix, route in self.prefix_routes:
            if method == route_method and path.startswith(prefix):
                return route
        return None

    def allowed_methods(self, path: str) -> list[str]:
        return sorted({m for (m, p) in self.routes if p == path} |
                      {m for m, prefix, _ in self.prefix_routes if path.startswith(prefix)})


CLUB = Site(
    routes={
        **{("GET", path): pages.site_page for path in pages.SITE_PAGES},
        ("POST", "/__report"): report,
        ("GET", "/away"): pages.away,
        ("POST", "/away"): pages.away,
        **driver.ROUTES,
        **api.ROUTES,
        **updates.ROUTES,
    },
    prefix_routes=[
        ("GET", "/static/", static_file),
        ("GET", "/media/", media.serve_track),
        *api.PREFIX_ROUTES,
        *downloads.PREFIX_ROUTES,
    ],
)

OUTSIDE = Site(routes={("GET", path): pages.outside_page for path in pages.OUTSIDE_PAGES})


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
        recorded = {**headers, "authorization": "(not recorded)"} \
            if "authorization" in headers else headers
        state.recorder.add_request(method=self.command, host=host, path=self.path,
                                   headers=recorded, body=body,
                                   server="{}:{}".format(*self.server.server_address[:2]),
                                   t_ms=t_ms)

        method = "GET" if self.command == "HEAD" else self.command
        request = Request(method, url.path, parse_qs(url.query), host, headers, body, t_ms)
        site: Site = self.server.site
        if site is CLUB and live.is_upgrade(request):
            state.live.serve(self, request)
            return
        route = site.route(method, url.path)
        if route is not None:
            response = route(state, request)
        elif site.allowed_methods(url.path):
            response = text_response(405, "method not allowed")
            response.headers["Allow"] = ", ".join(site.allowed_methods(url.path))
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
            self._write_body(response)

    def _write_body(self, response: Response) -> None:
        if response.cut_after is not None:
            self.wfile.write(response.body[:response.cut_after])
            self.wfile.flush()
            self.close_connection = True
            return
        if response.pace_s <= 0:
            self.wfile.write(response.body)
            return
        for start in range(0, len(response.body), PACED_PIECE_BYTES):
            self.wfile.write(response.body[start:start + PACED_PIECE_BYTES])
            self.wfile.flush()
            time.sleep(response.pace_s)

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = _handle

    def log_message(self, format: str, *args: object) -> None:
        # Requests are recorded for the control endpoint; stderr stays for errors.
        pass


class PlainServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address: tuple[str, int], site: Site, state: ServiceState) -> None:
        self.site = site
        self.state = state
        super().__init__(address, SiteHandler)

    def server_bind(self) -> None:
        # HTTPServer.server_bind resolves the host name, which can stall without DNS.
        TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address) -> None:
        # A client that drops its connection is normal; anything else is a bug here.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


class TlsServer(PlainServer):
    """Accepts TCP on the listening thread, does the TLS handshake on the request's own thread."""

    def __init__(self, address: tuple[str, int], context: ssl.SSLContext,
                 state: ServiceState) -> None:
        self.context = context
        super().__init__(address, CLUB, state)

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


def bind(state: ServiceState, context: ssl.SSLContext) -> list[PlainServer]:
    """Binds the club's site on every host IP (with port 0 the first one picks the port for
    all), on the service host's IP at the other port, and the outside origin."""
    servers: list[PlainServer] = []
    for ip in state.hosts:
        server = TlsServer((ip, state.port), context, state)
        state.port = server.server_address[1]
        servers.append(server)
    other = TlsServer((state.hosts[0], state.other_port), context, state)
    state.other_port = other.server_address[1]
    outside = PlainServer((OUTSIDE_IP, state.outside_port), OUTSIDE, state)
    state.outside_port = outside.server_address[1]
    return [*servers, other, outside]
