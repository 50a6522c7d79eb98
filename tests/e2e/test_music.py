"""End-to-end tests of playback: the site's music page drives the hidden audio window through the
bridge, the tray menu (read and clicked over D-Bus) and the media keys control it, and the tray's
launch-at-login item writes the XDG autostart entry. What plays is also heard: the PulseAudio null
sink's monitor is recorded and its level and pitch measured."""

import array
import json
import math
import re
import subprocess
import time
import unittest

from harness import Session, client_path, wait_for

TRACKS = [("Amber Room", 400), ("Velvet Stairs", 500), ("Late Guest", 640), ("Cloakroom", 800)]
TRAY_ITEMS = ["Открыть QOR CLUB", None, "Воспроизвести / пауза", "Предыдущий трек",
              "Следующий трек", None, "Запускать вместе с Windows", "Проверить обновления",
              None, "Выйти"]
AUTOSTART = "Запускать вместе с Windows"
STATE_TIMEOUT_S = 30
RECORD_RATE = 8000
SILENCE_RMS = 50


class Sound:
    """What the null sink played during a short recording of its monitor."""

    def __init__(self, session: Session, seconds: float = 1.0) -> None:
        recorded = subprocess.run(
            ["timeout", str(seconds), "parec", "--device=qor_null.monitor", "--raw",
             "--format=s16le", f"--rate={RECORD_RATE}", "--channels=1"],
            env=session.env, capture_output=True, timeout=30).stdout
        self.samples = array.array("h", recorded[:len(recorded) // 2 * 2])

    @property
    def rms(self) -> float:
        return math.sqrt(sum(s * s for s in self.samples) / max(1, len(self.samples)))

    @property
    def pitch_hz(self) -> float:
        """The tone's frequency from its rising zero crossings over the loud span. Samples that
        are exactly zero stay in: a tone whose phase lands on them would otherwise read high."""
        loud = [i for i, s in enumerate(self.samples) if abs(s) > SILENCE_RMS]
        if len(loud) < 2:
            return 0.0
        span = self.samples[loud[0]:loud[-1] + 1]
        rising = sum(1 for a, b in zip(span, span[1:]) if a < 0 <= b)
        return rising * RECORD_RATE / len(span)


class MusicSession:
    """Each test starts its own client on the music page, on the class's desktop: playback leaves
    state behind in the media stack that the next test must not inherit."""

    DESKTOP = "x11"

    def setUp(self):
        self.session = Session(desktop=self.DESKTOP).__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.session.start_client()
        self.session.wait_for_page_load()
        if self.DESKTOP == "x11":
            self.session.wait_for_window()
        self.music = self.session.navigate(self.session.service_origin + "/music")

    def site(self, script: str) -> object:
        return self.session.eval(script, page=self.music["id"])

    def state(self) -> dict:
        return self.site("return window.qorDemoAudio.last || {};")

    def wait_state(self, what: str, accept) -> dict:
        """The first state pushed to the site that accept takes, polling for it."""
        return wait_for(what, lambda: (lambda s: s if accept(s) else None)(self.state()),
                        STATE_TIMEOUT_S, interval=0.2)

    def start_playlist(self) -> dict:
        self.site('document.getElementById("play").click();')
        return self.wait_state("the first track to play",
                               lambda s: s.get("isPlaying") and s.get("index") == 0
                               and s.get("currentMs", 0) > 0)

    def assert_hears(self, pitch_hz: float) -> Sound:
        """Waits for the tone of pitch_hz on the sink. Recording the monitor for several seconds
        of a track has left a later switch to the preloaded next track stuck at its start, so
        tests listen only where they need to."""
        deadline = time.monotonic() + STATE_TIMEOUT_S
        while True:
            heard = Sound(self.session)
            if heard.rms > 1000 and abs(heard.pitch_hz - pitch_hz) < pitch_hz * 0.05:
                return heard
            if time.monotonic() > deadline:
                self.fail(f"no {pitch_hz:g} Hz tone on the sink; last heard: RMS "
                          f"{heard.rms:.0f} at {heard.pitch_hz:.0f} Hz, state {self.state()}")

    def assert_silent(self) -> None:
        wait_for("silence on the sink", lambda: Sound(self.session).rms < SILENCE_RMS,
                 STATE_TIMEOUT_S, interval=0)

    def mpris(self, *call: str) -> str:
        """Calls the engine's MPRIS player of the player page on the session bus (its name ends
        in an instance number, which a new track may change), as the desktop's media controls
        do."""
        def player() -> str | None:
            names = self.session._run(["gdbus", "call", "--session", "--dest",
                                       "org.freedesktop.DBus", "--object-path",
                                       "/org/freedesktop/DBus", "--method",
                                       "org.freedesktop.DBus.ListNames"]).stdout
            found = re.findall(r"'(org\.mpris\.MediaPlayer2\.[^']+)'", names)
            return found[0] if found else None
        name = wait_for("the MPRIS player on the session bus", player, STATE_TIMEOUT_S)
        return self.session._run(["gdbus", "call", "--session", "--dest", name, "--object-path",
                                  "/org/mpris/MediaPlayer2", "--method", *call]).stdout

    def mpris_metadata(self) -> str:
        return self.mpris("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
                          "Metadata")


class PlaybackTest(MusicSession, unittest.TestCase):
    def test_the_desktops_media_controls_show_the_track_and_steer_the_player(self):
        self.start_playlist()
        metadata = wait_for("the track in the player's metadata",
                            lambda: (lambda m: m if "Amber Room" in m else None)(
                                self.mpris_metadata()), STATE_TIMEOUT_S)
        self.assertIn("'xesam:artist': <['House Quartet']>", metadata)
        self.assertIn(f"'mpris:artUrl': <'{self.session.service_origin}/media/cover.png'>",
                      metadata)

        self.mpris("org.mpris.MediaPlayer2.Player.PlayPause")
        self.wait_state("the music paused", lambda s: s["active"] and not s["isPlaying"])
        self.mpris("org.mpris.MediaPlayer2.Player.PlayPause")
        self.wait_state("the music playing again", lambda s: s["isPlaying"] and s["index"] == 0)
        self.mpris("org.mpris.MediaPlayer2.Player.Next")
        self.wait_state("the second track", lambda s: s["index"] == 1 and s["isPlaying"])
        wait_for("the second track in the metadata",
                 lambda: "Velvet Stairs" in self.mpris_metadata(), STATE_TIMEOUT_S)
        self.mpris("org.mpris.MediaPlayer2.Player.Previous")
        self.wait_state("the first track again", lambda s: s["index"] == 0)
        # As the stop key: nothing left to resume.
        self.mpris("org.mpris.MediaPlayer2.Player.Stop")
        self.wait_state("the music stopped", lambda s: not s["active"] and s["queueLength"] == 0)

    def test_site_drives_music_in_the_hidden_window(self):
        first = self.start_playlist()
        self.assertEqual((first["title"], first["durationMs"], first["queueLength"]),
                         (TRACKS[0][0], 15000, len(TRACKS)))
        later = self.wait_state("the position to advance",
                                lambda s: s["currentMs"] >= first["currentMs"] + 500)
        self.assertTrue(later["isPlaying"])

        self.site("QORDesktop.nextAudio();")
        self.wait_state("the second track", lambda s: s["index"] == 1 and s["isPlaying"]
                        and s["title"] == TRACKS[1][0])

        self.site("QORDesktop.seekAudioPercent(50);")
        self.wait_state("the middle of the track", lambda s: s["index"] == 1
                        and 7000 <= s["currentMs"] <= 10000)

        self.site("QORDesktop.setAudioVolume(40);")
        self.wait_state("volume 40", lambda s: s["volume"] == 40)

        self.site("QORDesktop.pauseAudio();")
        paused = self.wait_state("a paused state", lambda s: s["active"] and not s["isPlaying"])
        time.sleep(1)
        self.assertEqual(self.state()["currentMs"], paused["currentMs"], "moves while paused")

        self.site("QORDesktop.resumeAudio();")
        self.wait_state("playing again", lambda s: s["isPlaying"]
                        and s["currentMs"] > paused["currentMs"])

        self.site('QORDesktop.setAudioPlaybackMode(true, "one");')
        self.wait_state("shuffle and repeat one", lambda s: s["shuffle"] and s["repeat"] == "one")

    def web_processes(self) -> int:
        found = subprocess.run(["pgrep", "-c", "-P", str(self.session.client.pid),
                                "WebKitWebProces"], capture_output=True, text=True, timeout=30)
        return int(found.stdout.strip() or 0)

    def test_the_player_is_ready_while_the_window_is_shown_and_goes_hidden_and_idle(self):
        session = self.session
        known = [p["id"] for p in session.driver_pages()]
        session.stop_client()
        session.start_client(env={"QOR_DEV_PLAYER_IDLE_S": "3"})
        session.wait_for_driver_page(session.service_origin + "/", not_in=known)
        window = session.wait_for_window()
        self.music = session.navigate(session.service_origin + "/music")
        wait_for("the player made for the shown window", lambda: self.web_processes() == 2,
                 STATE_TIMEOUT_S)
        time.sleep(5)
        self.assertEqual(self.web_processes(), 2, "an idle player stays while the window shows")

        self.start_playlist()
        session.close_window(window.id)
        self.site("QORDesktop.pauseAudio();")
        paused = self.wait_state("the pause", lambda s: s.get("isPlaying") is False)
        wait_for("the idle player's web process to end with the window hidden",
                 lambda: self.web_processes() == 1, STATE_TIMEOUT_S)
        self.assertFalse(self.state()["isPlaying"])

        # Shown again, the window has its player before anything plays; it goes on from where
        # the last one paused.
        session.tray_menu().click("Открыть QOR CLUB")
        session.wait_for_window()
        wait_for("the player made for the window shown again", lambda: self.web_processes() == 2,
                 STATE_TIMEOUT_S)
        self.assertFalse(self.state()["isPlaying"])
        self.site("QORDesktop.resumeAudio();")
        self.wait_state("the same track playing on", lambda s: s.get("isPlaying") and
                        s.get("index") == paused["index"] and
                        s.get("currentMs", 0) >= paused["currentMs"])
        self.assert_hears(TRACKS[paused["index"]][1])

    def test_the_players_report_channel_is_not_the_sites(self):
        # The player reports on a message channel its view alone has; the site's invoke of the
        # command stays refused (see test_bridge).
        channel = ("return typeof (window.webkit && window.webkit.messageHandlers &&"
                   " window.webkit.messageHandlers.report_audio_state);")
        self.assertEqual(self.site(channel), "undefined")
        first = self.start_playlist()
        self.wait_state("states reported on", lambda s: s["currentMs"] >= first["currentMs"] + 1000)
        self.assertEqual(self.site(channel), "undefined")

    def test_music_goes_on_while_the_main_window_is_hidden(self):
        session = self.session
        window = session.wait_for_window()
        self.start_playlist()
        session.close_window(window.id)
        wait_for("the main window to be hidden",
                 lambda: not getattr(session.window_info(window.id), "viewable", True), 30)
        at_hide = self.state()["currentMs"]
        self.wait_state("the position to advance", lambda s: s["currentMs"] >= at_hide + 1000)
        session.tray_menu().click("Открыть QOR CLUB")
        session.wait_for_window()

    def test_music_is_heard_on_the_sink(self):
        self.start_playlist()
        self.assert_hears(TRACKS[0][1])
        self.site("QORDesktop.nextAudio();")
        self.wait_state("the second track", lambda s: s["index"] == 1)
        # The reference level is read once the track plays: the first hearing may straddle the
        # switch and come out quieter than the track is.
        self.assert_hears(TRACKS[1][1])
        loud = self.assert_hears(TRACKS[1][1])
        self.site("QORDesktop.setAudioVolume(40);")
        self.wait_state("volume 40", lambda s: s["volume"] == 40)
        self.assertLess(self.assert_hears(TRACKS[1][1]).rms, loud.rms * 0.7)
        self.site("QORDesktop.pauseAudio();")
        self.wait_state("a paused state", lambda s: s["active"] and not s["isPlaying"])
        self.assert_silent()
        self.site("QORDesktop.resumeAudio();")
        self.assert_hears(TRACKS[1][1])

    def test_tray_menu_lists_items_and_toggles_playback(self):
        tray = self.session.tray_menu()
        self.assertEqual([label for _, label in tray.items()], TRAY_ITEMS)

        self.start_playlist()
        tray.click("Воспроизвести / пауза")
        self.wait_state("paused from the tray", lambda s: s["active"] and not s["isPlaying"])
        self.assert_silent()
        tray.click("Воспроизвести / пауза")
        self.wait_state("playing from the tray", lambda s: s["isPlaying"])
        tray.click("Следующий трек")
        self.wait_state("the next track from the tray", lambda s: s["index"] == 1)

    def test_media_keys_act_on_press_only(self):
        session = self.session
        self.start_playlist()
        session.xdotool("key", "XF86AudioPlay")
        paused = self.wait_state("paused by the play key",
                                 lambda s: s["active"] and not s["isPlaying"])

        # A release without a press (as after a key held by another program) does nothing.
        session.xdotool("keyup", "XF86AudioPlay")
        time.sleep(2)
        self.assertFalse(self.state()["isPlaying"])
        self.assertEqual(self.state()["currentMs"], paused["currentMs"])

        session.xdotool("key", "XF86AudioPlay")
        self.wait_state("playing by the play key", lambda s: s["isPlaying"])
        session.xdotool("key", "XF86AudioNext")
        self.wait_state("the next track by key", lambda s: s["index"] == 1)
        session.xdotool("key", "XF86AudioStop")
        self.wait_state("stopped by key", lambda s: not s["isPlaying"])


# On Wayland the media keys reach the player only through the desktop's media controls (MPRIS).
class SwayMediaControlsTest(MusicSession, unittest.TestCase):
    DESKTOP = "sway"
    test_the_desktops_media_controls_show_the_track_and_steer_the_player = (
        PlaybackTest.test_the_desktops_media_controls_show_the_track_and_steer_the_player)


class MutterMediaControlsTest(MusicSession, unittest.TestCase):
    DESKTOP = "mutter"
    test_the_desktops_media_controls_show_the_track_and_steer_the_player = (
        PlaybackTest.test_the_desktops_media_controls_show_the_track_and_steer_the_player)


class LaunchAtLoginTest(unittest.TestCase):
    def test_tray_item_writes_and_removes_the_autostart_entry(self):
        with Session() as session:
            entry = session.config_home / "autostart" / "club.qor.desktop.desktop"
            settings_file = session.data_dir / "settings.json"

            def settings() -> dict:
                return json.loads(settings_file.read_text())

            session.start_client()
            session.wait_for_page_load()
            session.tray_menu().click(AUTOSTART)
            wait_for("the autostart entry", entry.exists, 30)
            exec_lines = [line for line in entry.read_text().splitlines()
                          if line.startswith("Exec=")]
            self.assertEqual(exec_lines, [f'Exec="{client_path()}"'])
            wait_for("launchAtLogin in settings.json",
                     lambda: settings_file.exists() and settings()["launchAtLogin"], 30)
            device_id = settings()["musicDeviceId"]
            self.assertRegex(device_id, r"^windows-[0-9a-f-]{36}$")

            session.stop_client()
            session.start_client()
            session.wait_for_page_load()
            tray = session.tray_menu()
            # The label shows the state at start: now with its check mark.
            self.assertIn("✓ " + AUTOSTART, [label for _, label in tray.items()])
            self.assertTrue(entry.exists())
            self.assertEqual(settings()["musicDeviceId"], device_id)

            tray.click("✓ " + AUTOSTART)
            wait_for("the autostart entry to go", lambda: not entry.exists(), 30)
            wait_for("launchAtLogin off in settings.json",
                     lambda: settings()["launchAtLogin"] is False, 30)
            self.assertEqual(settings()["musicDeviceId"], device_id)


if __name__ == "__main__":
    unittest.main()
