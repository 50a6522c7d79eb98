"""The JSON API of the demo service: conversations, news posts, mailboxes and mails.

Every read needs "Authorization: Bearer <token>" with a token the live hub accepts (not empty and
not refused through the control endpoint), else 401. Answers:

  GET /api/conversations          [{"id", "unread", "last_message_at", "last_message",
                                    "members": [{"id", "username", "avatar", ...}]}, ...]
  GET /api/channels/news/posts    [{"id", "title", "content"}, ...]
  GET /api/mail/mailboxes         {"mailboxes": [{"id" (text), "unread", "uid_next"}, ...]}
  GET /api/mail/mailboxes/<id>/messages?folder=inbox&limit=N
                                  {"messages": [{"uid", "subject", "from": [{"name", "address"}],
                                                 "text"}, ...]}  (newest first)
  GET /api/mail/mailboxes/<id>/messages/<uid>?folder=inbox
                                  {"message": {...}}, or 404

<id> and <uid> are single path segments, percent-decoded before the look-up, so a mailbox id such
as "../x?y#z" is reached only as "..%2Fx%3Fy%23z". Folders other than the inbox are empty.

The data starts as a small sample. The control endpoint changes it:

  POST /api/data {"conversations"?, "news"?, "mailboxes"?, "messages"?}
      replaces those parts whole (any JSON, so tests can serve odd shapes); "messages" maps a
      mailbox id to its inbox, newest first. Answers {"changed": [names]}.
  POST /api/conversation {"id": 5, ...members}   updates the conversation with that id (its
      members merged in) or appends a new one; answers the conversation.
  POST /api/news {"title", "content", "id"?, ...}   puts a post first in the list, its id one
      above the highest when not given; answers the post.
  POST /api/mailbox {"id": "text", "unread"?, "uid_next"?}   updates or appends a mailbox;
      answers it.
  POST /api/mail {"mailbox": "text", "subject", "from", "text", "uid"?, ...}   delivers a mail
      to the top of that inbox (the mailbox made when missing): its uid is the mailbox's
      uid_next unless given, uid_next then passes it and unread grows by one. Answers
      {"mailbox": {...}, "message": {...}}.
  POST /api/answer {"path", "status", "body"}   makes that path answer a fixed status and body;
      {} clears every fixed answer.
  POST /api/reset   the sample data back, no fixed answers.
  GET /api/requests   every request that went to /api/ or carried an Authorization header, in
      order: {"t_ms", "method", "host", "path" (the request target exactly as sent, query
      included), "authorized", "endpoint" (one of ENDPOINTS' names, or null when no API
      endpoint answers that path), "mailbox" and "uid" (decoded segments, or null)}.
"""

from __future__ import annotations

import copy
import json
import re
import threading
from typing import TYPE_CHECKING
from urllib.parse import parse_qs, unquote, urlsplit

from http_types import Request, Response

if TYPE_CHECKING:
    from state import ServiceState

JSON = "application/json"

SAMPLE = {
    "conversations": [
        {"id": 1, "unread": 0, "last_message_at": "2026-01-01T10:00:00Z",
         "last_message": "Привет!",
         "members": [{"id": 2, "username": "Анна", "avatar": ""}]},
    ],
    "news": [{"id": 1, "title": "Добро пожаловать", "content": "Первая новость клуба."}],
    "mailboxes": [{"id": "main", "unread": 0, "uid_next": 2}],
    "messages": {"main": [{"uid": 1, "subject": "Здравствуйте",
                           "from": [{"name": "QOR CLUB", "address": "club@qor.club"}],
                           "text": "Письмо из демо-службы."}]},
}

FIXED_ENDPOINTS = {
    "/api/conversations": "conversations",
    "/api/channels/news/posts": "news_posts",
    "/api/mail/mailboxes": "mailboxes",
}
MAILBOX_MESSAGES = re.compile(r"^/api/mail/mailboxes/([^/]+)/messages(?:/([^/]+))?$")
DEFAULT_LIMIT = 50


def endpoint_of(path: str) -> tuple[str | None, str | None, str | None]:
    """(endpoint name, mailbox id, uid) for a request path without its query."""
    if path in FIXED_ENDPOINTS:
        return FIXED_ENDPOINTS[path], None, None
    match = MAILBOX_MESSAGES.match(path)
    if match is None:
        return None, None, None
    mailbox = unquote(match.group(1))
    if match.group(2) is None:
        return "mailbox_messages", mailbox, None
    return "mail", mailbox, unquote(match.group(2))


def _list(value: object) -> list:
    return value if isinstance(value, list) else []


def _int(value: object) -> int:
    return value if isinstance(value, int) and not isinstance(value, bool) else 0


class ApiData:
    """The data the API serves, and answers fixed by tests. Thread-safe."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._data = copy.deepcopy(SAMPLE)
        self._answers: dict[str, tuple[int, object]] = {}

    def reset(self) -> None:
        with self._lock:
            self._data = copy.deepcopy(SAMPLE)
            self._answers.clear()

    def snapshot(self) -> dict:
        with self._lock:
            return copy.deepcopy(self._data)

    def update(self, parts: dict) -> list[str]:
        with self._lock:
            changed = [k for k in parts if k in self._data]
            for key in changed:
                self._data[key] = copy.deepcopy(parts[key])
            return changed

    def upsert_conversation(self, fields: dict) -> dict:
        with self._lock:
            conversations = self._own_list("conversations")
            found = next((c for c in conversations
                          if isinstance(c, dict) and c.get("id") == fields["id"]), None)
            if found is None:
                found = {}
                conversations.append(found)
            found.update(copy.deepcopy(fields))
            return copy.deepcopy(found)

    def add_post(self, fields: dict) -> dict:
        with self._lock:
            posts = self._own_list("news")
            post = copy.deepcopy(fields)
            if "id" not in post:
                post["id"] = max((_int(p.get("id")) for p in posts if isinstance(p, dict)),
                                 default=0) + 1
            posts.insert(0, post)
            return copy.deepcopy(post)

    def upsert_mailbox(self, fields: dict) -> dict:
        with self._lock:
            return copy.deepcopy(self._mailbox(fields["id"], fields))

    def deliver_mail(self, mailbox_id: str, fields: dict) -> dict:
        with self._lock:
            mailbox = self._mailbox(mailbox_id, {})
            message = copy.deepcopy(fields)
            message.setdefault("uid", max(_int(mailbox.get("uid_next")), 1))
            mailbox["uid_next"] = max(_int(mailbox.get("uid_next")), _int(message["uid"]) + 1)
            mailbox["unread"] = _int(mailbox.get("unread")) + 1
            inboxes = self._data.get("messages")
            if not isinstance(inboxes, dict):
                inboxes = self._data["messages"] = {}
            inbox = inboxes.get(mailbox_id)
            if not isinstance(inbox, list):
                inbox = inboxes[mailbox_id] = []
            inbox.insert(0, message)
            return {"mailbox": copy.deepcopy(mailbox), "message": copy.deepcopy(message)}

    def _own_list(self, key: str) -> list:
        if not isinstance(self._data.get(key), list):
            self._data[key] = []
        return self._data[key]

    def _mailbox(self, mailbox_id: str, fields: dict) -> dict:
        mailboxes = self._own_list("mailboxes")
        found = next((m for m in mailboxes
                      if isinstance(m, dict) and m.get("id") == mailbox_id), None)
        if found is None:
            found = {"id": mailbox_id, "unread": 0, "uid_next": 1}
            mailboxes.append(found)
        found.update(copy.deepcopy(fields))
        return found

    def fix_answer(self, path: str, status: int, body: object) -> None:
        with self._lock:
            self._answers[path] = (status, body)

    def clear_answers(self) -> None:
        with self._lock:
            self._answers.clear()

    def read(self, path: str, query: dict[str, list[str]]) -> tuple[int, object]:
        with self._lock:
            if path in self._answers:
                return self._answers[path]
            data = copy.deepcopy(self._data)
        endpoint, mailbox, uid = endpoint_of(path)
        if endpoint == "conversations":
            return 200, data["conversations"]
        if endpoint == "news_posts":
            return 200, data["news"]
        if endpoint == "mailboxes":
            return 200, {"mailboxes": data["mailboxes"]}
        if endpoint is None:
            return 404, {"error": "not_found"}
        inboxes = data["messages"] if isinstance(data["messages"], dict) else {}
        inbox = _list(inboxes.get(mailbox)) if query.get("folder", ["inbox"])[0] == "inbox" \
            else []
        if endpoint == "mailbox_messages":
            try:
                limit = int(query.get("limit", [DEFAULT_LIMIT])[0])
            except ValueError:
                return 400, {"error": "limit must be a number"}
            return 200, {"messages": inbox[:max(limit, 0)]}
        for message in inbox:
            if isinstance(message, dict) and str(message.get("uid")) == uid:
                return 200, {"message": message}
        return 404, {"error": "not_found"}


def api_read(state: ServiceState, request: Request) -> Response:
    authorization = request.headers.get("authorization", "")
    token = authorization.removeprefix("Bearer ") if authorization.startswith("Bearer ") else ""
    if not state.live.accepts(token):
        status, body = 401, {"error": "unauthorized"}
    else:
        status, body = state.api.read(request.path, request.query)
    return Response(status, json.dumps(body, ensure_ascii=False).encode(), JSON)


def describe_request(record: dict) -> dict | None:
    """What /api/requests shows of one recorded site request, or None when it is not an API
    request (neither under /api/ nor authorized)."""
    url = urlsplit(record["path"])
    authorized = "authorization" in record["headers"]
    if not (url.path.startswith("/api/") or authorized):
        return None
    endpoint, mailbox, uid = endpoint_of(url.path)
    return {"t_ms": record["t_ms"], "method": record["method"], "host": record["host"],
            "path": record["path"], "query": parse_qs(url.query), "authorized": authorized,
            "endpoint": endpoint, "mailbox": mailbox, "uid": uid}


def _fields(body: object, key: str, kind: type) -> dict | None:
    """body when it is an object whose member key has the given type, else None."""
    if isinstance(body, dict) and isinstance(body.get(key), kind) and \
            not isinstance(body.get(key), bool):
        return body
    return None


def control_data(state: ServiceState, body: object) -> tuple[int, object]:
    if not isinstance(body, dict):
        return 400, {"error": "give an object with conversations, news, mailboxes or messages"}
    return 200, {"changed": state.api.update(body)}


def control_conversation(state: ServiceState, body: object) -> tuple[int, object]:
    fields = _fields(body, "id", int)
    if fields is None:
        return 400, {"error": 'give {"id": 5, ...members of the conversation}'}
    return 200, state.api.upsert_conversation(fields)


def control_news(state: ServiceState, body: object) -> tuple[int, object]:
    if not isinstance(body, dict) or not isinstance(body.get("id", 0), int):
        return 400, {"error": 'give {"title": "...", "content": "...", optional "id": 7}'}
    return 200, state.api.add_post(body)


def control_mailbox(state: ServiceState, body: object) -> tuple[int, object]:
    fields = _fields(body, "id", str)
    if fields is None:
        return 400, {"error": 'give {"id": "...", optional "unread" and "uid_next"}'}
    return 200, state.api.upsert_mailbox(fields)


def control_mail(state: ServiceState, body: object) -> tuple[int, object]:
    fields = _fields(body, "mailbox", str)
    if fields is None or not isinstance(fields.get("uid", 0), int):
        return 400, {"error": 'give {"mailbox": "...", "subject", "from", "text", optional "uid"}'}
    message = {k: v for k, v in fields.items() if k != "mailbox"}
    return 200, state.api.deliver_mail(fields["mailbox"], message)


def control_answer(state: ServiceState, body: object) -> tuple[int, object]:
    """{"path": "/api/...", "status": 500, "body": ...} fixes that path's answer; {} clears all."""
    if body == {} or body is None:
        state.api.clear_answers()
        return 200, {"ok": True}
    if not isinstance(body, dict) or not isinstance(body.get("path"), str) or \
            not isinstance(body.get("status"), int):
        return 400, {"error": 'give {"path": "/api/...", "status": 500, "body": ...}'}
    state.api.fix_answer(body["path"], body["status"], body.get("body"))
    return 200, {"ok": True}


def control_reset(state: ServiceState, body: object) -> tuple[int, object]:
    state.api.reset()
    return 200, {"ok": True}


def control_requests(state: ServiceState, body: object) -> tuple[int, object]:
    described = (describe_request(r) for r in state.recorder.requests())
    return 200, [d for d in described if d is not None]


ROUTES = {("GET", path): api_read for path in FIXED_ENDPOINTS}
PREFIX_ROUTES = [("GET", "/api/mail/mailboxes/", api_read)]

CONTROL = {
    ("POST", "/api/data"): control_data,
    ("POST", "/api/conversation"): control_conversation,
    ("POST", "/api/news"): control_news,
    ("POST", "/api/mailbox"): control_mailbox,
    ("POST", "/api/mail"): control_mail,
    ("POST", "/api/answer"): control_answer,
    ("POST", "/api/reset"): control_reset,
    ("GET", "/api/requests"): control_requests,
}
