"""End-to-end tests of playback handoff between devices: the real client and a scripted second
device (a phone) on the demo service's live endpoint, which relays between them."""

import json
import time
import unittest

from harness import Session, wait_for

TOKEN = "e2e-handoff-token"
PHONE = "phone-e2e"
TIMEOUT_S = 30


class HandoffTest(unittest.TestCase):
    def setUp(self):
        self.session = Session().__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        session = self.session
        session.data_dir.mkdir(parents=True)
        (session.data_dir / "session.json").write_text(json.dumps({"token": TOKEN}))
        session.start_client()
        session.wait_for_page_load()
        session.wait_for_window()
        self.music = session.navigate(session.service_origin + "/music")
        self.client_id = wait_for("the client's announcement", self.announced_id, TIMEOUT_S)
        self.tracks = self.site('return JSON.parse(document.getElementById("tracks").textContent);')
        # Every state the site receives, not only the last: snapshots and local reports interleave.
        self.site("window.e2eStates = []; const show = window.onAndroidAudioState;"
                  "window.onAndroidAudioState = (s) => { window.e2eStates.push(s); show(s); };")

    def site(self, script: str) -> object:
        return self.session.eval(script, page=self.music["id"])

    def announced_id(self) -> str | None:
        hellos = [r["message"] for r in self.session.control("/live/received")
                  if isinstance(r.get("message"), dict)
                  and r["message"].get("type") == "music:hello"]
        return hellos[-1]["deviceId"] if hellos else None

    def phone_sends(self, message: dict) -> None:
        self.session.control("/live/device/send", {"deviceId": PHONE, "message": message})

    def phone_inbox(self, kind: str) -> list[dict]:
        return [e["message"] for e in self.session.control("/live/device/inbox",
                                                           {"deviceId": PHONE})
                if e["message"].get("type") == kind]

    def received_since(self, start: int, kind: str) -> list[dict]:
        """Messages of that type the client sent after the first `start` ones."""
        return [r["message"] for r in self.session.control("/live/received")[start:]
                if isinstance(r.get("message"), dict) and r["message"].get("type") == kind]

    def site_state(self) -> dict:
        return self.site("return window.qorDemoAudio.last || {};")

    def wait_site_state(self, what: str, accept) -> dict:
        """The first state the site has received that accept takes."""
        def probe() -> dict | None:
            return next((s for s in self.site("return window.e2eStates;")
                         if isinstance(s, dict) and accept(s)), None)
        return wait_for(what, probe, TIMEOUT_S, interval=0.2)

    def phone_plays(self) -> dict:
        """The phone joins and claims the active role with a state of its own."""
        state = {"active": True, "isPlaying": True, "queue": self.tracks, "index": 2,
                 "currentMs": 6000, "durationMs": 15000, "volume": 70, "shuffle": False,
                 "repeat": "all", "title": self.tracks[2]["title"], "url": self.tracks[2]["url"]}
        self.phone_sends({"type": "music:hello", "deviceName": "Phone", "deviceType": "android",
                          "canPlay": True})
        self.phone_sends({"type": "music:state", "claim": True, "state": state})
        return state

    def test_playback_moves_from_the_phone_to_the_client_and_back(self):
        self.phone_plays()
        # The snapshot brings the phone's state to the site, with this device named as such.
        self.wait_site_state("the phone's state on the site",
                             lambda s: s.get("activeDeviceId") == PHONE and s.get("index") == 2
                             and s.get("currentMs") == 6000
                             and s.get("thisDeviceId") == self.client_id)

        # The phone hands playback to the client: its hidden player resumes from the position.
        self.phone_sends({"type": "music:transfer", "targetDeviceId": self.client_id,
                          "autoplay": True})
        local = self.wait_site_state(
            "the client playing the phone's track",
            lambda s: s.get("isPlaying") and s.get("index") == 2 and s.get("currentMs", 0) > 6000
            and s.get("activeDeviceId") == self.client_id)
        self.assertEqual((local["title"], local["volume"], local["repeat"], local["queueLength"]),
                         (self.tracks[2]["title"], 70, "all", len(self.tracks)))
        self.assertEqual(self.phone_inbox("music:deactivate"), [{"type": "music:deactivate"}])

        # And back: the site asks for the phone; the phone gets the client's state to load and
        # the client's player pauses when the service deactivates it.
        transferred = len(self.session.control("/live/received"))
        self.site(f"QORDesktop.transferAudioToDevice({json.dumps(PHONE)});")
        load = wait_for("the phone to get a state to load",
                        lambda: self.phone_inbox("music:load"), TIMEOUT_S)[-1]
        self.assertEqual((load["state"]["index"], load["state"]["url"]),
                         (2, self.tracks[2]["url"]))
        self.assertGreaterEqual(load["state"]["currentMs"], 6000)
        # The local player reports itself paused, and the client publishes that.
        wait_for("a paused state published by the client", lambda: [
            m for m in self.received_since(transferred, "music:state")
            if m["deviceId"] == self.client_id and m["state"].get("active")
            and not m["state"].get("isPlaying")], TIMEOUT_S)

    def test_controls_go_to_the_active_phone_and_nothing_plays_here(self):
        self.phone_plays()
        self.wait_site_state("the phone's state on the site",
                             lambda s: s.get("activeDeviceId") == PHONE)
        received_before = len(self.session.control("/live/received"))

        self.site("QORDesktop.pauseAudio(); QORDesktop.seekAudioPercent(150);")
        commands = wait_for("two commands at the phone",
                            lambda: (lambda c: c if len(c) >= 2 else None)(
                                self.phone_inbox("music:command")), TIMEOUT_S)
        self.assertEqual([c["command"] for c in commands],
                         [{"action": "pause"}, {"action": "seek", "percent": 100.0}])
        self.assertEqual({c["deviceId"] for c in commands}, {self.client_id})
        self.assertEqual(len(self.received_since(received_before, "music:command")), 2)

        # Nothing was queued for the local player: a local pause would have made it report, and
        # the client would have published that report.
        time.sleep(2)
        self.assertEqual(self.received_since(received_before, "music:state"), [])
        self.assertEqual(self.site_state().get("activeDeviceId"), PHONE)


if __name__ == "__main__":
    unittest.main()
