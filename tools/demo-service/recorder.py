"""What the demo service saw, kept in memory for the control endpoint.

Safe to call from any thread. Times are given twice: `time` as seconds since
1970 for people, `t_ms` as milliseconds of CLOCK_MONOTONIC (Python's
time.monotonic on Linux), which other processes on the machine can compare
with their own monotonic readings.
"""

import threading
import time

# Bodies are kept for inspection, not archiving: a runaway upload stays small.
MAX_BODY_CHARS = 64 * 1024


def monotonic_ms() -> float:
    return round(time.monotonic() * 1000, 3)


class Recorder:
    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._requests: list[dict] = []
        self._reports: list[dict] = []

    def add_request(self, *, method: str, host: str, path: str, headers: dict[str, str],
                    body: bytes, server: str, t_ms: float) -> None:
        record = {
            "time": time.time(),
            "t_ms": t_ms,
            "method": method,
            "host": host,
            "path": path,
            "server": server,
            "headers": headers,
        }
        if body:
            record["body"] = body.decode("utf-8", "replace")[:MAX_BODY_CHARS]
        with self._lock:
            self._requests.append(record)

    def add_report(self, *, host: str, body: object, t_ms: float) -> None:
        with self._lock:
            self._reports.append({"host": host, "t_ms": t_ms, "body": body})

    def requests(self) -> list[dict]:
        with self._lock:
            return list(self._requests)

    def reports(self) -> list[dict]:
        with self._lock:
            return list(self._reports)

    def reset(self) -> None:
        with self._lock:
            self._requests.clear()
            self._reports.clear()
