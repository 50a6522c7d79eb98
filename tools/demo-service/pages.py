"""Pages of the demo site and of the outside origin.

A site page is an HTML fragment in pages/ (or a view of the API's data, see views.py) wrapped in
pages/layout.html, with the page driver (static/driver.js) and its own scripts; outside pages are
whole documents in pages/outside/. The links that the client's notifications carry open "/" with
mobile_open naming a view ("dm", "news", "mail", "achievements", "saves"): "/" then shows that
view's page with the link's query.
Fragments and outside pages are string.Template texts: $service_origin, $other_origin and
$playlist (the music page's tracks as JSON) are filled in.
"""

from __future__ import annotations

import json
import string
import time
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING

import media
import views
from http_types import Request, Response

if TYPE_CHECKING:
    from state import ServiceState

PAGES_DIR = Path(__file__).resolve().parent / "pages"


@dataclass(frozen=True)
class Page:
    title: str
    fragment: str = ""
    view: str = ""  # a view of views.py in place of a fragment
    nav: str | None = None  # label in the site's navigation; None: not listed
    scripts: tuple[str, ...] = ()  # files in static/, run after the document is parsed


SITE_PAGES = {
    "/": Page("QOR CLUB", "home.html", nav="Home"),
    "/music": Page("Music · QOR CLUB", "music.html", nav="Music", scripts=("music.js",)),
    "/signin": Page("Sign in · QOR CLUB", "signin.html", nav="Sign in", scripts=("signin.js",)),
    "/embeds": Page("Embeds · QOR CLUB", "embeds.html", nav="Embeds"),
    # Framed by /embeds from the service host's other port; tries to invoke the client.
    "/embedded": Page("Partner widget", "embedded.html", scripts=("attempt.js",)),
    "/messages": Page("Messages · QOR CLUB", view="dm", nav="Messages"),
    "/news": Page("News · QOR CLUB", view="news", nav="News"),
    "/mail": Page("Mail · QOR CLUB", view="mail", nav="Mail"),
    "/achievements": Page("Achievements · QOR CLUB", view="achievements"),
    "/saves": Page("Saves · QOR CLUB", view="saves"),
    "/downloads": Page("Downloads · QOR CLUB", "downloads.html", nav="Downloads"),
}
# mobile_open value -> the page that "/" shows for it.
VIEW_PAGES = {page.view: path for path, page in SITE_PAGES.items() if page.view}

OUTSIDE_PAGES = {
    # Tries to invoke the client from the main window.
    "/": "home.html",
    # Frames the client's own start page.
    "/asset-frame": "asset-frame.html",
}


def _values(state: ServiceState) -> dict[str, str]:
    # "<" is escaped so that the JSON cannot end the script element it sits in.
    playlist = json.dumps(media.playlist(state.service_origin, state.tracks)).replace("<", "\\u003c")
    return {"service_origin": state.service_origin, "other_origin": state.other_port_origin,
            "playlist": playlist}


def _fill(path: Path, state: ServiceState) -> str:
    return string.Template(path.read_text()).substitute(_values(state))


def site_page(state: ServiceState, request: Request) -> Response:
    path = request.path
    if path == "/":
        path = VIEW_PAGES.get(request.query.get("mobile_open", [""])[0], path)
    page = SITE_PAGES[path]
    current = ' aria-current="page"'
    nav = "".join(f'<a href="{p}"{current if p == path else ""}>{entry.nav}</a>'
                  for p, entry in SITE_PAGES.items() if entry.nav)
    scripts = "".join(f'<script src="/static/{name}" defer></script>' for name in page.scripts)
    main = views.render(page.view, state.api.snapshot(), request.query) if page.view \
        else _fill(PAGES_DIR / page.fragment, state)
    layout = string.Template((PAGES_DIR / "layout.html").read_text())
    html = layout.substitute(title=page.title, nav=nav, scripts=scripts, main=main)
    return Response(body=html.encode())


def away(state: ServiceState, request: Request) -> Response:
    """Sends the browser on to the outside origin's path named by ?path= (a site's link out
    through its own redirect): with 302, or with ?status=307 (a POST goes on with its body);
    ?slow=<seconds> waits that long first (a redirect the page can act on while it waits)."""
    path = request.query.get("path", ["/"])[0]
    time.sleep(float(request.query.get("slow", ["0"])[0]))
    status = 307 if request.query.get("status", [""])[0] == "307" else 302
    return Response(status, headers={"Location": state.outside_origin + "/" + path.lstrip("/")})


def outside_page(state: ServiceState, request: Request) -> Response:
    return Response(body=_fill(PAGES_DIR / "outside" / OUTSIDE_PAGES[request.path], state).encode())
