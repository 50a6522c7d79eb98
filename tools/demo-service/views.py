"""The site's views of the API's data: messages, news, mail, achievements and saves.

Each view is the main part of a site page, rendered from the API data as it stands and from the
page's query: the root element carries data-view (its name) and one data-* attribute per
selection pair ("conversation", "post", "mailbox", "uid", "game"), and the selected item is
marked aria-current="true". Every text is escaped, and data of unexpected shapes renders as
empty rather than failing.
"""

from __future__ import annotations

from html import escape

SELECTIONS = {
    "dm": ("conversation",),
    "news": ("post",),
    "mail": ("mailbox", "uid"),
    "achievements": ("game",),
    "saves": ("game",),
}
HEADINGS = {"dm": "Messages", "news": "News", "mail": "Mail", "achievements": "Achievements",
            "saves": "Saves"}


def _dicts(value: object) -> list[dict]:
    return [v for v in value if isinstance(v, dict)] if isinstance(value, list) else []


def _text(value: object) -> str:
    return escape(value if isinstance(value, str) else "" if value is None else str(value))


def _current(selected: bool) -> str:
    return ' aria-current="true"' if selected else ""


def _conversations(data: dict, chosen: dict[str, str]) -> str:
    items = []
    for c in _dicts(data.get("conversations")):
        member = next(iter(_dicts(c.get("members"))), {})
        items.append(
            f'<li data-conversation="{_text(c.get("id"))}"'
            f'{_current(str(c.get("id")) == chosen.get("conversation"))}>'
            f'<strong>{_text(member.get("username"))}</strong> {_text(c.get("last_message"))}'
            f' <span class="note">({_text(c.get("unread"))} unread)</span></li>')
    return f'<ul class="items">{"".join(items)}</ul>'


def _news(data: dict, chosen: dict[str, str]) -> str:
    return "".join(
        f'<article class="card" data-post="{_text(p.get("id"))}"'
        f'{_current(str(p.get("id")) == chosen.get("post"))}>'
        f'<h2>{_text(p.get("title"))}</h2><p>{_text(p.get("content"))}</p></article>'
        for p in _dicts(data.get("news")))


def _mail(data: dict, chosen: dict[str, str]) -> str:
    inboxes = data.get("messages") if isinstance(data.get("messages"), dict) else {}
    parts = []
    for box in _dicts(data.get("mailboxes")):
        box_id = box.get("id")
        selected = isinstance(box_id, str) and box_id == chosen.get("mailbox")
        mails = "".join(
            f'<li data-uid="{_text(m.get("uid"))}"'
            f'{_current(selected and str(m.get("uid")) == chosen.get("uid"))}>'
            f'<strong>{_text(m.get("subject"))}</strong> {_text(m.get("text"))}</li>'
            for m in _dicts(inboxes.get(box_id) if isinstance(box_id, str) else None))
        parts.append(f'<section data-mailbox="{_text(box_id)}"{_current(selected)}>'
                     f'<h2>{_text(box_id)} <span class="note">({_text(box.get("unread"))} '
                     f'unread)</span></h2><ul class="items">{mails}</ul></section>')
    return "".join(parts)


def _game(data: dict, chosen: dict[str, str]) -> str:
    return f'<p class="note">Game {_text(chosen.get("game", ""))}</p>'


RENDERERS = {"dm": _conversations, "news": _news, "mail": _mail, "achievements": _game,
             "saves": _game}


def render(view: str, data: dict, query: dict[str, list[str]]) -> str:
    chosen = {name: query[name][0] for name in SELECTIONS[view] if name in query}
    attributes = "".join(f' data-{name}="{escape(value)}"' for name, value in chosen.items())
    return (f'<section class="panel view" data-view="{view}"{attributes}>'
            f'<h1>{HEADINGS[view]}</h1>{RENDERERS[view](data, chosen)}</section>')
