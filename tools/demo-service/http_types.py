"""Requests and responses as the demo site's routes see them."""

from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Callable

if TYPE_CHECKING:
    from state import ServiceState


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
    # Seconds to pause between pieces of the body (a slow download); 0 sends it at once.
    pace_s: float = 0.0
    # Bytes of the body sent before the connection is closed (a broken download); None: all.
    cut_after: int | None = None


Route = Callable[["ServiceState", Request], Response]


def text_response(status: int, text: str) -> Response:
    return Response(status, text.encode(), "text/plain; charset=utf-8")
