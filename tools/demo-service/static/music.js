// Music page: plays the playlist through the desktop client's bridge and shows the playback
// states the client pushes back. window.qorDemoAudio keeps the last state and how many arrived.
(() => {
  "use strict";

  const tracks = JSON.parse(document.getElementById("tracks").textContent);
  const desktop = window.QORDesktop;
  const byId = (id) => document.getElementById(id);
  const nowPlaying = byId("now-playing");
  const audio = { last: null, count: 0 };
  window.qorDemoAudio = audio;

  const clock = (ms) => {
    const s = Math.floor((Number(ms) || 0) / 1000);
    return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
  };

  window.onAndroidAudioState = (state) => {
    audio.last = state;
    audio.count += 1;
    if (!state || !state.active) {
      nowPlaying.textContent = "Nothing playing.";
      return;
    }
    const verb = state.isPlaying ? "Playing" : "Paused";
    nowPlaying.textContent = `${verb}: ${state.title} — ${state.artist} ` +
      `(${clock(state.currentMs)} / ${clock(state.durationMs)}, volume ${state.volume})`;
    if (state.durationMs > 0 && document.activeElement !== byId("seek")) {
      byId("seek").value = String(Math.round((100 * state.currentMs) / state.durationMs));
    }
  };

  const list = byId("playlist");
  tracks.forEach((track, index) => {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = `${track.title} — ${track.artist}`;
    button.addEventListener("click", () => desktop && desktop.playAudioQueue(JSON.stringify(tracks), index));
    item.appendChild(button);
    list.appendChild(item);
  });

  if (!desktop) {
    nowPlaying.textContent = "Music plays in the QOR CLUB desktop app.";
    return;
  }
  const on = (id, event, action) => byId(id).addEventListener(event, action);
  on("play", "click", () => desktop.playAudioQueue(JSON.stringify(tracks), 0));
  on("pause", "click", () => desktop.pauseAudio());
  on("resume", "click", () => desktop.resumeAudio());
  on("previous", "click", () => desktop.previousAudio());
  on("next", "click", () => desktop.nextAudio());
  on("seek", "change", () => desktop.seekAudioPercent(byId("seek").value));
  on("volume", "change", () => desktop.setAudioVolume(byId("volume").value));
  const mode = () => desktop.setAudioPlaybackMode(byId("shuffle").checked, byId("repeat").value);
  on("shuffle", "change", mode);
  on("repeat", "change", mode);
})();
