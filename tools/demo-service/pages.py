"""Pages of the demo site and of the outside origin.

A site page is an HTML fragment in pages/ wrapped in pages/layout.html, with the page driver
(static/driver.js) and its own scripts; outside pages are whole documents in pages/outside/.
Fragments and outside pages are string.Template texts: $service_origin, $other_origin and
$playlist (the music page's tracks as JSON) are filled in.
"""

from __future__ import annotations

import json
import string
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING

import media
from http_types import Request, Response

if TYPE_CHECKING:
    from state import ServiceState

PAGES_DIR = Path(__file__).resolve().parent / "pages"


@dataclass(frozen=True)
class Page:
    title: str
    fragment: str
    nav: str | None = None  # label in the site's navigation; None: not listed
    scripts: tuple[str, ...] = ()  # files in static/, run after the document is parsed


SITE_PAGES = {
    "/": Page("QOR CLUB", "home.html", nav="Home"),
    "/music": Page("Music · QOR CLUB", "music.html", nav="Music", scripts=("music.js",)),
    "/signin": Page("Sign in · QOR CLUB", "signin.html", nav="Sign in", scripts=("signin.js",)),
    "/embeds": Page("Embeds · QOR CLUB", "embeds.html", nav="Embeds"),
    # Framed by /embeds from the service host's other port; tries to invoke the client.
    "/embedded": Page("Partner widget", "embedded.html", scripts=("attempt.js",)),
}

OUTSIDE_PAGES = {
    # Tries to invoke the client from the main window.
    "/": "home.html",
    # Frames the client's own start page.
    "/asset-frame": "asset-frame.html",
}


def _values(state: ServiceState) -> dict[str, str]:
    # "<" is escaped so that the JSON cannot end the script element it sits in.
    playlist = json.dumps(media.playlist(state.service_origin)).replace("<", "\\u003c")
    return {"service_origin": state.service_origin, "other_origin": state.other_port_origin,
            "playlist": playlist}


def _fill(path: Path, state: ServiceState) -> str:
    return string.Template(path.read_text()).substitute(_values(state))


def site_page(state: ServiceState, request: Request) -> Response:
    page = SITE_PAGES[request.path]
    current = ' aria-current="page"'
    nav = "".join(f'<a href="{p}"{current if p == request.path else ""}>{entry.nav}</a>'
                  for p, entry in SITE_PAGES.items() if entry.nav)
    scripts = "".join(f'<script src="/static/{name}" defer></script>' for name in page.scripts)
    layout = string.Template((PAGES_DIR / "layout.html").read_text())
    html = layout.substitute(title=page.title, nav=nav, scripts=scripts,
                             main=_fill(PAGES_DIR / page.fragment, state))
    return Response(body=html.encode())


def outside_page(state: ServiceState, request: Request) -> Response:
    return Response(body=_fill(PAGES_DIR / "outside" / OUTSIDE_PAGES[request.path], state).encode())
