"""Page driver: lets tests run script in any page or frame of the demo site, as the site would.

Every site page, and every frame page, loads static/driver.js. The script names its page with a
random id, its origin (self.origin, "null" for an opaque origin) and a frame name, and
long-polls /__driver/next for snippets; it runs each as the body of an async function and posts
the outcome to /__driver/result; on pagehide it says /__driver/bye. The routes answer with
`Access-Control-Allow-Origin: *`, so frames and pages of other origins reach them too; their
requests are "simple" (POST, text/plain), so no preflight is ever sent.

The control endpoint's POST /eval queues a snippet for the newest live page that matches and
waits for its outcome. Only the site's own pages ever run snippets: nothing here reaches the
client itself.
"""

from __future__ import annotations

import itertools
import json
import threading
import time
from dataclasses import dataclass, field
from typing import TYPE_CHECKING

from http_types import Request, Response

if TYPE_CHECKING:
    from state import ServiceState

# A page holds one poll open this long, then asks again.
POLL_HOLD_S = 15
# A page that has not polled for this long (and said no goodbye) counts as gone.
STALE_S = 10
DEFAULT_EVAL_TIMEOUT_S = 30

CORS = {"Access-Control-Allow-Origin": "*"}


@dataclass
class DriverPage:
    id: str
    origin: str
    frame: str
    href: str
    first_seen: float
    last_seen: float
    polling: bool = False
    gone: bool = False
    snippets: list[dict] = field(default_factory=list)

    def live(self, now: float) -> bool:
        return not self.gone and (self.polling or now - self.last_seen < STALE_S)

    def describe(self) -> dict:
        return {"id": self.id, "origin": self.origin, "frame": self.frame, "href": self.href,
                "live": self.live(time.monotonic())}


class DriverHub:
    """Pages, their queued snippets and the outcomes waiting for their callers. Thread-safe."""

    def __init__(self) -> None:
        self._changed = threading.Condition()
        self._pages: dict[str, DriverPage] = {}
        self._outcomes: dict[int, dict] = {}
        self._snippet_ids = itertools.count(1)

    # Page side.

    def next_snippet(self, page_id: str, origin: str, frame: str, href: str,
                     hold_s: float = POLL_HOLD_S) -> dict | None:
        """The next snippet for the page, waiting up to hold_s; registers a page seen first."""
        with self._changed:
            now = time.monotonic()
            page = self._pages.get(page_id)
            if page is None:
                page = DriverPage(page_id, origin, frame, href, first_seen=now, last_seen=now)
                self._pages[page_id] = page
                self._changed.notify_all()
            page.polling = True
            try:
                self._changed.wait_for(lambda: page.snippets or page.gone, hold_s)
                return page.snippets.pop(0) if page.snippets and not page.gone else None
            finally:
                page.polling = False
                page.last_seen = time.monotonic()

    def record_outcome(self, snippet_id: int, outcome: dict) -> None:
        with self._changed:
            self._outcomes[snippet_id] = outcome
            self._changed.notify_all()

    def page_gone(self, page_id: str) -> None:
        with self._changed:
            if page_id in self._pages:
                self._pages[page_id].gone = True
                self._changed.notify_all()

    # Control side.

    def pages(self) -> list[dict]:
        with self._changed:
            return [p.describe() for p in self._pages.values()]

    def evaluate(self, script: str, *, origin: str | None, frame: str | None,
                 page_id: str | None, timeout: float) -> tuple[int, dict]:
        """Runs script in the newest live page matching the filters given; (status, outcome).

        Waits for such a page to appear, then for its outcome, timeout seconds in all: 404 when
        no page matched, 504 when it did not answer, 410 when it went away first."""
        deadline = time.monotonic() + timeout

        def matching() -> DriverPage | None:
            now = time.monotonic()
            found = [p for p in self._pages.values() if p.live(now)
                     and (page_id is None or p.id == page_id)
                     and (origin is None or p.origin == origin)
                     and (frame is None or p.frame == frame)]
            return max(found, key=lambda p: p.first_seen, default=None)

        with self._changed:
            page = self._changed.wait_for(matching, timeout)
            if page is None:
                return 404, {"ok": False, "error": "no live page matches"}
            snippet_id = next(self._snippet_ids)
            page.snippets.append({"id": snippet_id, "script": script})
            self._changed.notify_all()
            done = self._changed.wait_for(lambda: snippet_id in self._outcomes or page.gone,
                                          max(0.0, deadline - time.monotonic()))
            if snippet_id in self._outcomes:
                return 200, self._outcomes.pop(snippet_id)
            with_page = {"page": page.describe()}
            if done:
                return 410, {"ok": False, "error": "the page went away", **with_page}
            return 504, {"ok": False, "error": "the page did not answer in time", **with_page}


def _json_body(request: Request) -> dict:
    try:
        value = json.loads(request.body)
    except ValueError:
        return {}
    return value if isinstance(value, dict) else {}


def _answer(value: object, status: int = 200) -> Response:
    return Response(status, json.dumps(value).encode(), "application/json", dict(CORS))


def route_next(state: ServiceState, request: Request) -> Response:
    body = _json_body(request)
    page_id = str(body.get("page") or "")
    if not page_id:
        return _answer({"error": "needs a page id"}, 400)
    return _answer(state.driver.next_snippet(page_id, str(body.get("origin", "")),
                                             str(body.get("frame", "")),
                                             str(body.get("href", ""))))


def route_result(state: ServiceState, request: Request) -> Response:
    body = _json_body(request)
    if not isinstance(body.get("snippet"), int):
        return _answer({"error": "needs a snippet id"}, 400)
    outcome = {"ok": body.get("ok") is True}
    if outcome["ok"]:
        outcome["value"] = body.get("value")
    else:
        outcome["error"] = str(body.get("error", ""))
    state.driver.record_outcome(body["snippet"], outcome)
    return _answer(None)


def route_bye(state: ServiceState, request: Request) -> Response:
    state.driver.page_gone(str(_json_body(request).get("page") or ""))
    return _answer(None)


ROUTES = {
    ("POST", "/__driver/next"): route_next,
    ("POST", "/__driver/result"): route_result,
    ("POST", "/__driver/bye"): route_bye,
}


def control_eval(state: ServiceState, body: object) -> tuple[int, object]:
    """POST /eval {"script", optional "origin", "frame", "page", "timeout" (seconds)}."""
    if not isinstance(body, dict) or not isinstance(body.get("script"), str):
        return 400, {"error": "needs a JSON object with a script"}
    timeout = body.get("timeout", DEFAULT_EVAL_TIMEOUT_S)
    if not isinstance(timeout, (int, float)) or timeout <= 0:
        return 400, {"error": "timeout must be a positive number of seconds"}
    return state.driver.evaluate(body["script"], origin=body.get("origin"), frame=body.get("frame"),
                        page_id=body.get("page"), timeout=float(timeout))
