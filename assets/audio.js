// Player of the hidden audio window. Pulls commands from the host with `take_audio_commands`
// (polling every 45 ms, one call at a time), plays them with one media element at a time (plus a muted element that
// preloads the next track) and pushes its state with `report_audio_state`. The host never
// interprets tracks or queues; everything about playback is decided here.
"use strict";

const POLL_INTERVAL_MS = 45;
const REPORT_INTERVAL_MS = 650;
// How long a new page waits for commands before it reports what it holds.
const START_REPORT_WAIT_MS = 1000;
const WARM_DELAY_MS = 250;
// A resumed position never lands closer to the end than this, or the track would end at once.
const END_MARGIN_S = 0.25;
// "Previous" past this point restarts the current track instead of going back.
const RESTART_THRESHOLD_S = 3;
const REPEAT_MODES = ["off", "all", "one"];

let player = document.getElementById("player");
let queue = [];
let index = -1;
let activeTrack = null;
let stateTimer = null;
let shuffle = false;
let repeat = "off";
let warmedNext = null;
let warmTimer = null;
let pendingSeekPercent = null;
// A handed-over start position waiting for the track's length: reported as the position until it
// is applied, so no report says the track started again from 0.
let pendingStartMs = null;

const invoke = (command, args) => Promise.resolve().then(() => window.__qorInvoke(command, args));

const numberOr0 = (value) => {
  const n = Number(value);
  return Number.isNaN(n) ? 0 : n;
};
const finiteOr0 = (value) => (Number.isFinite(value) ? value : 0);
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));
const objectOrEmpty = (value) => (value === undefined || value === null ? {} : value);
const hasDuration = (element) => Number.isFinite(element.duration) && element.duration > 0;
// A queue position from any incoming value: positions are whole numbers inside the queue.
const positionIn = (length, value) => clamp(Math.trunc(numberOr0(value)), 0, length - 1);

// The first truthy source field as text, else the fallback.
const textField = (source, keys, fallback) => {
  for (const key of keys) {
    if (source[key]) {
      return String(source[key]);
    }
  }
  return fallback;
};

function normaliseTrack(raw) {
  const source = raw !== null && typeof raw === "object" ? raw : {};
  return {
    url: textField(source, ["url"], ""),
    title: textField(source, ["title", "name"], "QOR CLUB"),
    artist: textField(source, ["artist"], ""),
    image: textField(source, ["image", "img"], ""),
    trackId: textField(source, ["trackId", "id"], ""),
    smartRecommendation: source.smartRecommendation === true,
  };
}

// A playlist from a JSON text or an array; anything malformed gives an empty queue.
function parseQueue(raw) {
  let parsed = raw;
  if (typeof raw === "string") {
    try {
      parsed = JSON.parse(raw === "" ? "[]" : raw);
    } catch (_) {
      return [];
    }
  }
  if (!Array.isArray(parsed)) {
    return [];
  }
  return parsed.map((item) => normaliseTrack(item)).filter((track) => track.url !== "");
}

function statePayload(extra) {
  const track = activeTrack;
  return Object.assign(
    {
      active: track !== null,
      isPlaying: track !== null && !player.paused,
      currentMs: pendingStartMs !== null ? pendingStartMs : Math.max(0, Math.floor(finiteOr0(player.currentTime) * 1000)),
      durationMs: Math.max(0, Math.floor(finiteOr0(player.duration) * 1000)),
      title: track ? track.title : "",
      artist: track ? track.artist : "",
      image: track ? track.image : "",
      url: track ? track.url : "",
      index,
      queue: queue.map((item) => ({ ...item })),
      queueLength: queue.length,
      volume: Math.round(player.volume * 100),
      shuffle,
      repeat,
    },
    extra,
  );
}

function reportState(extra) {
  invoke("report_audio_state", { audioState: statePayload(extra) }).catch(() => {});
}

function restartStateTimer() {
  clearInterval(stateTimer);
  stateTimer = setInterval(() => reportState(), REPORT_INTERVAL_MS);
}

function updateMetadata() {
  if (activeTrack === null || !("mediaSession" in navigator)) {
    return;
  }
  try {
    navigator.mediaSession.metadata = new MediaMetadata({
      title: activeTrack.title || "QOR CLUB",
      artist: activeTrack.artist || "QOR",
      album: "QOR CLUB",
      artwork: activeTrack.image ? [{ src: activeTrack.image, sizes: "512x512" }] : [],
    });
  } catch (_) {
    // Metadata only decorates the system's media controls.
  }
}

// Seeks `element` to `seconds`, never into the last moment of the track.
function applyPosition(element, seconds) {
  const limit = hasDuration(element) ? Math.max(0, element.duration - END_MARGIN_S) : seconds;
  element.currentTime = Math.min(seconds, limit);
  pendingStartMs = null;
  reportState();
}

async function playTrack(rawTrack, newIndex = -1, options = {}) {
  const track = normaliseTrack(rawTrack);
  if (track.url === "") {
    return;
  }
  const old = player;
  const volume = old.volume;
  const warm = warmedNext !== null && warmedNext.url === track.url ? warmedNext : null;

  clearTimeout(warmTimer);
  warmTimer = null;
  if (warm !== null) {
    warmedNext = null;
  } else {
    releaseWarm();
  }
  old.pause();

  if (warm !== null) {
    player = warm.element;
    player.muted = false;
    player.volume = volume;
    player.loop = repeat === "one";
    document.body.appendChild(player);
    attachHandlers(player);
    old.removeAttribute("src");
    old.load();
    old.remove();
  } else {
    player.src = track.url;
    player.load();
  }

  const element = player;
  const seconds = Math.max(0, numberOr0(options.positionMs)) / 1000;
  activeTrack = track;
  index = newIndex;
  pendingSeekPercent = null;
  pendingStartMs = seconds > 0 ? Math.floor(seconds * 1000) : null;
  updateMetadata();
  restartStateTimer();
  reportState();

  if (seconds > 0) {
    if (element.readyState >= 1) {
      applyPosition(element, seconds);
    } else {
      // Only if this track is still the one playing when its length becomes known, and no seek
      // has replaced the position meanwhile.
      const apply = () => {
        if (element === player && activeTrack === track && pendingStartMs !== null) {
          applyPosition(element, seconds);
        }
      };
      element.addEventListener("loadedmetadata", apply, { once: true });
    }
  }

  if (options.autoplay === false) {
    element.pause();
    reportState();
    return;
  }
  try {
    await element.play();
  } catch (error) {
    // A start cut short by the next track (an abort) is no failure of the track now playing.
    if (element === player && activeTrack === track) {
      const message = error && error.message ? String(error.message) : "";
      reportState({ error: message || "playback_failed" });
    }
  }
  reportState();
}

function playQueue(queueJson, requestedIndex) {
  queue = parseQueue(queueJson);
  if (queue.length === 0) {
    return;
  }
  const position = positionIn(queue.length, requestedIndex);
  playTrack(queue[position], position);
}

// Replaces the queue around the playing track without touching playback.
function updateQueue(queueJson) {
  const incoming = parseQueue(queueJson);
  if (incoming.length === 0 || activeTrack === null) {
    return;
  }
  const active = activeTrack;
  const found = incoming.findIndex(
    (track) => (active.trackId !== "" && track.trackId === active.trackId) || track.url === active.url,
  );
  if (found >= 0) {
    queue = incoming;
    index = found;
  } else {
    // Not found also means no incoming track shares the active track's URL.
    queue = [active, ...incoming];
    index = 0;
  }
  const next = warmPosition();
  if (warmedNext !== null && (next === -1 || queue[next].url !== warmedNext.url)) {
    releaseWarm();
  }
  if (!player.paused) {
    scheduleWarmNext();
  }
  reportState();
}

function playNext(natural) {
  if (queue.length === 0) {
    return;
  }
  if (natural && repeat === "one") {
    player.currentTime = 0;
    player.play().catch(() => {});
    reportState();
    return;
  }
  if (natural && repeat === "off" && index >= queue.length - 1) {
    reportState();
    return;
  }
  const next = index === -1 ? 0 : (index + 1) % queue.length;
  playTrack(queue[next], next);
}

function playPrevious() {
  if (queue.length === 0) {
    return;
  }
  if (Number.isFinite(player.currentTime) && player.currentTime > RESTART_THRESHOLD_S) {
    player.currentTime = 0;
    reportState();
    return;
  }
  const previous = index <= 0 ? queue.length - 1 : index - 1;
  playTrack(queue[previous], previous);
}

function stopPlayback() {
  releaseWarm();
  pendingSeekPercent = null;
  pendingStartMs = null;
  player.pause();
  player.removeAttribute("src");
  player.load();
  activeTrack = null;
  queue = [];
  index = -1;
  clearInterval(stateTimer);
  stateTimer = null;
  reportState();
}

function applyMode(mode) {
  const nextShuffle = Boolean(mode.shuffle);
  const nextRepeat = REPEAT_MODES.includes(mode.repeat) ? mode.repeat : "off";
  if (nextShuffle && !shuffle && queue.length > 2 && index >= 0) {
    const current = queue[index];
    const rest = queue.filter((_, position) => position !== index);
    for (let i = rest.length - 1; i > 0; i -= 1) {
      const j = Math.floor(Math.random() * (i + 1));
      [rest[i], rest[j]] = [rest[j], rest[i]];
    }
    queue = [current, ...rest];
    index = 0;
  }
  shuffle = nextShuffle;
  repeat = nextRepeat;
  player.loop = repeat === "one";
  if (!player.paused) {
    scheduleWarmNext();
  }
  reportState();
}

// Takes over playback from another device.
function loadState(state) {
  const incoming = parseQueue(state.queue);
  const fallback = normaliseTrack(state);
  if (incoming.length > 0) {
    queue = incoming;
  } else {
    queue = fallback.url !== "" ? [fallback] : [];
  }
  if (queue.length === 0) {
    stopPlayback();
    return;
  }
  index = positionIn(queue.length, state.index);
  shuffle = Boolean(state.shuffle);
  repeat = REPEAT_MODES.includes(state.repeat) ? state.repeat : "off";
  // Number(undefined) is NaN, so a missing volume keeps the current one; null means 0.
  const volume = Number(state.volume);
  if (Number.isFinite(volume)) {
    player.volume = clamp(volume, 0, 100) / 100;
  }
  playTrack(queue[index], index, {
    positionMs: Math.max(0, numberOr0(state.currentMs)),
    autoplay: Boolean(state.isPlaying),
  });
}

// The queue position a preload is for, or -1.
function warmPosition() {
  if (index + 1 < queue.length) {
    return index + 1;
  }
  return repeat === "all" && queue.length > 0 ? 0 : -1;
}

function savesData() {
  const connection = navigator.connection;
  if (!connection) {
    return false;
  }
  return Boolean(connection.saveData) || connection.effectiveType === "slow-2g" || connection.effectiveType === "2g";
}

function scheduleWarmNext() {
  clearTimeout(warmTimer);
  warmTimer = null;
  if (savesData()) {
    return;
  }
  const position = warmPosition();
  if (position === -1) {
    return;
  }
  const url = queue[position].url;
  if (url === "" || (activeTrack !== null && url === activeTrack.url) || (warmedNext !== null && warmedNext.url === url)) {
    return;
  }
  releaseWarm();
  warmTimer = setTimeout(() => {
    warmTimer = null;
    if (queue[position] === undefined || queue[position].url !== url || player.paused) {
      return;
    }
    const element = document.createElement("audio");
    element.preload = "auto";
    element.muted = true;
    element.src = url;
    element.load();
    warmedNext = { url, element };
  }, WARM_DELAY_MS);
}

function releaseWarm() {
  clearTimeout(warmTimer);
  warmTimer = null;
  if (warmedNext === null) {
    return;
  }
  const { element } = warmedNext;
  warmedNext = null;
  try {
    element.pause();
    element.removeAttribute("src");
    element.load();
  } catch (_) {
    // The element is dropped either way.
  }
}

// Handlers of one media element; events of an element that no longer plays are ignored.
function attachHandlers(element) {
  const on = (type, handler) => {
    element.addEventListener(type, () => {
      if (element === player) {
        handler();
      }
    });
  };
  on("play", () => reportState());
  on("playing", () => scheduleWarmNext());
  on("pause", () => reportState());
  on("loadedmetadata", () => {
    if (pendingSeekPercent !== null && hasDuration(player)) {
      player.currentTime = (pendingSeekPercent / 100) * player.duration;
      pendingSeekPercent = null;
    }
    reportState();
  });
  on("timeupdate", () => reportState());
  on("ended", () => {
    if (queue.length > 1 || repeat !== "off") {
      playNext(true);
    } else {
      stopPlayback();
    }
  });
  on("error", () => reportState({ error: "playback_failed" }));
}

function handleCommand(command) {
  if (command === null || typeof command !== "object") {
    return;
  }
  const payload = command.payload;
  const fields = objectOrEmpty(payload);
  switch (command.type) {
    case "play":
      queue = [normaliseTrack(payload)];
      playTrack(queue[0], 0);
      break;
    case "queue":
      playQueue(fields.queueJson, fields.index);
      break;
    case "update-queue":
      updateQueue(fields.queueJson);
      break;
    case "pause":
      player.pause();
      reportState();
      break;
    case "resume":
      if (activeTrack !== null) {
        player.play().catch(() => {});
        restartStateTimer();
        reportState();
      }
      break;
    case "seek": {
      const percent = clamp(numberOr0(payload), 0, 100);
      if (hasDuration(player)) {
        player.currentTime = (percent / 100) * player.duration;
        reportState();
      } else {
        pendingSeekPercent = percent;
        pendingStartMs = null;
      }
      break;
    }
    case "next":
      playNext(false);
      break;
    case "previous":
      playPrevious();
      break;
    case "volume":
      player.volume = clamp(numberOr0(payload), 0, 100) / 100;
      reportState();
      break;
    case "mode":
      applyMode(fields);
      break;
    case "stop":
      stopPlayback();
      break;
    case "load-state":
      loadState(fields);
      break;
    default:
      break;
  }
}

// One call in flight; the next leaves 45 ms after the answer. The host holds a call open while it
// has nothing queued, so a player at rest costs nothing.
// The page reports what it holds when it starts, unless commands were already waiting for it:
// they report what they do themselves, and an empty report first would tell the site and the
// service that the music stopped.
const startReport = setTimeout(() => reportState(), START_REPORT_WAIT_MS);

function poll() {
  invoke("take_audio_commands", {})
    .then((commands) => {
      if (Array.isArray(commands)) {
        if (commands.length > 0) {
          clearTimeout(startReport);
        }
        commands.forEach((command) => handleCommand(command));
      }
    })
    .catch(() => {})
    .finally(() => {
      setTimeout(poll, POLL_INTERVAL_MS);
    });
}

function registerMediaControls() {
  if (!("mediaSession" in navigator)) {
    return;
  }
  const handlers = {
    play: () => {
      player.play().catch(() => {});
    },
    pause: () => player.pause(),
    nexttrack: () => playNext(false),
    previoustrack: () => playPrevious(),
    // The desktop's Stop (MPRIS) does what the stop key does.
    stop: () => stopPlayback(),
    seekto: (details) => {
      const time = details ? details.seekTime : undefined;
      if (Number.isFinite(time) && Number.isFinite(player.duration)) {
        player.currentTime = clamp(time, 0, player.duration);
      }
    },
  };
  for (const [action, handler] of Object.entries(handlers)) {
    try {
      navigator.mediaSession.setActionHandler(action, handler);
    } catch (_) {
      // An action the engine does not support stays unhandled.
    }
  }
}

attachHandlers(player);
registerMediaControls();
poll();
