"""The JSON API of the demo service: conversations, news posts, mailboxes and mails.

Every read needs "Authorization: Bearer <token>" with a token the live hub accepts (not empty and
not refused through the control endpoint), else 401. The data starts as a small sample; the
control endpoint replaces parts of it (POST /api/data) or makes one path answer a fixed status
and body (POST /api/answer).
"""

from __future__ import annotations

import json
import re
import threading
from typing import TYPE_CHECKING

from http_types import Request, Response

if TYPE_CHECKING:
    from state import ServiceState

JSON = "application/json"

SAMPLE = {
    "conversations": [
        {"id": 1, "unread": 0, "last_message_at": "2026-01-01T10:00:00Z",
         "last_message": {"id": 11, "text": "Привет!", "sender": {"id": 2, "name": "Анна"}},
         "members": [{"id": 2, "name": "Анна", "avatar_url": ""}]},
    ],
    "news": [{"id": 1, "title": "Добро пожаловать", "content": "Первая новость клуба."}],
    "mailboxes": [{"id": 1, "unread": 0, "uid_next": 2}],
    # Mailbox id (as text) -> its inbox, newest first.
    "messages": {"1": [{"uid": 1, "subject": "Здравствуйте", "from": "club@qor.club",
                        "text": "Письмо из демо-службы."}]},
}

MAILBOX_MESSAGES = re.compile(r"^/api/mail/mailboxes/([^/]+)/messages(?:/([^/]+))?$")


class ApiData:
    """The data the API serves, and answers fixed by tests. Thread-safe."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._data = json.loads(json.dumps(SAMPLE))
        self._answers: dict[str, tuple[int, object]] = {}

    def update(self, parts: dict) -> list[str]:
        with self._lock:
            changed = [k for k in parts if k in self._data]
            for key in changed:
                self._data[key] = parts[key]
            return changed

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
            data = json.loads(json.dumps(self._data))
        if path == "/api/conversations":
            return 200, data["conversations"]
        if path == "/api/channels/news/posts":
            return 200, data["news"]
        if path == "/api/mail/mailboxes":
            return 200, {"mailboxes": data["mailboxes"]}
        match = MAILBOX_MESSAGES.match(path)
        if match is None:
            return 404, {"error": "not_found"}
        inbox = data["messages"].get(match.group(1), [])
        if match.group(2) is None:
            limit = int((query.get("limit") or ["50"])[0] or 50)
            return 200, {"messages": inbox[:limit]}
        for message in inbox:
            if str(message.get("uid")) == match.group(2):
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


def control_data(state: ServiceState, body: object) -> tuple[int, object]:
    if not isinstance(body, dict):
        return 400, {"error": "give an object with conversations, news, mailboxes or messages"}
    return 200, {"changed": state.api.update(body)}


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


ROUTES = {
    ("GET", "/api/conversations"): api_read,
    ("GET", "/api/channels/news/posts"): api_read,
    ("GET", "/api/mail/mailboxes"): api_read,
}
PREFIX_ROUTES = [("GET", "/api/mail/mailboxes/", api_read)]

CONTROL = {
    ("POST", "/api/data"): control_data,
    ("POST", "/api/answer"): control_answer,
}
