"""End-to-end tests of the live connection: the real client against the demo service's /ws."""

import json
import time
import unittest

from harness import COMPUTER_NAME, Session, wait_for

TOKEN = "e2e-live-token"
LIVE_TIMEOUT_S = 30


class LiveConnectionTest(unittest.TestCase):
    def received_types(self, session: Session) -> list[str]:
        return [r["message"].get("type") for r in session.control("/live/received")
                if isinstance(r.get("message"), dict)]

    def test_signed_in_client_authenticates_announces_itself_and_signs_out_on_auth_error(self):
        with Session() as session:
            session.data_dir.mkdir(parents=True)
            (session.data_dir / "session.json").write_text(json.dumps({"token": TOKEN}))
            session.start_client()

            wait_for("the client to announce itself",
                     lambda: "music:get" in self.received_types(session), LIVE_TIMEOUT_S)
            self.assertEqual(self.received_types(session)[:3],
                             ["auth", "music:hello", "music:get"])
            hello = next(r["message"] for r in session.control("/live/received")
                         if r.get("message", {}).get("type") == "music:hello")
            self.assertEqual(hello["deviceName"], f"Windows · {COMPUTER_NAME}")
            self.assertTrue(hello["deviceId"].startswith("windows-"))
            self.assertEqual([c["authed"] for c in session.control("/live/connections")], [True])

            session.control("/live/refuse", {"token": TOKEN})
            session.control("/live/push", {"message": {"type": "auth_error"}})
            wait_for("the session file to go",
                     lambda: not (session.data_dir / "session.json").exists(), LIVE_TIMEOUT_S)
            wait_for("the connection to close",
                     lambda: session.control("/live/connections")[0]["closed_ms"] is not None,
                     LIVE_TIMEOUT_S)
            # Signed out, it stays away: no new connection over several of its waits.
            time.sleep(8)
            self.assertEqual(len(session.control("/live/connections")), 1)


if __name__ == "__main__":
    unittest.main()
