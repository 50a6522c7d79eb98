// Injected at document start before the page's own script. Stubs the host's invoke function with
// a scripted host (a command queue the scenario fills, a record of every state report), then, once
// the page has loaded, runs the scenario named in the query and posts the outcome to the runner.
//
// Scenarios register with `scenario(name, async (t) => { ... }, atStart)` and drive the page
// through `t`. The optional `atStart` runs at document start of that scenario's own page, before the
// page's script: the place to set globals the host would inject.
(() => {
  "use strict";

  const clone = (value) => JSON.parse(JSON.stringify(value));
  const scenarios = new Map();
  const pending = [];
  const reports = [];
  const listeners = new Set();
  // Every invoke call in order ({command, args}), and the answers scenarios scripted per command.
  const invocations = [];
  const responders = new Map();
  // How take_audio_commands answers: "normal", "hold" (stays pending until released) or "fail".
  let takeMode = "normal";
  const heldTakes = [];
  let takesInFlight = 0;
  let maxTakesInFlight = 0;

  const takeCommands = () => {
    const batch = () => clone(pending.splice(0));
    if (takeMode === "fail") {
      return Promise.reject("audio_lock");
    }
    if (takeMode === "hold") {
      return new Promise((resolve) => heldTakes.push(() => resolve(batch())));
    }
    return Promise.resolve(batch());
  };

  // Arguments and results cross a JSON boundary in the real shell too.
  Object.defineProperty(window, "__qorInvoke", {
    value: (command, args) => {
      const sent = clone(args === undefined ? {} : args);
      invocations.push({ command, args: sent });
      if (responders.has(command)) {
        return Promise.resolve().then(() => responders.get(command)(sent));
      }
      if (command === "take_audio_commands") {
        takesInFlight += 1;
        maxTakesInFlight = Math.max(maxTakesInFlight, takesInFlight);
        const settle = () => {
          takesInFlight -= 1;
        };
        const answer = takeCommands();
        answer.then(settle, settle);
        return answer;
      }
      if (command === "report_audio_state") {
        reports.push(sent.audioState);
        listeners.forEach((listener) => listener(sent.audioState));
        return Promise.resolve(null);
      }
      return Promise.reject("unknown command " + command);
    },
  });

  const fail = (message) => {
    throw new Error(message);
  };
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const url = (name) => new URL(name, window.location.href).href;
  const track = (n) => ({ url: url("t" + n + ".wav"), title: "Track " + n, artist: "Artist " + n, trackId: "id" + n });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  const t = {
    reports,
    invocations,
    // Answers `command` with `handler(args)`: its value, or its throw as the rejection.
    respond: (command, handler) => responders.set(command, handler),
    url,
    track,
    sleep,
    tracks: (...numbers) => numbers.map(track),
    // Every command sent in one turn reaches the page in one batch.
    send: (type, payload = null) => pending.push({ type, payload }),
    sendRaw: (command) => pending.push(command),
    last: () => reports[reports.length - 1],
    expect: (condition, message) => {
      if (!condition) {
        fail(message);
      }
    },
    equal: (actual, expected, what) => {
      if (!same(actual, expected)) {
        fail(what + ": expected " + JSON.stringify(expected) + ", got " + JSON.stringify(actual));
      }
    },
    near: (actual, expected, tolerance, what) => {
      if (!(Math.abs(actual - expected) <= tolerance)) {
        fail(what + ": expected " + expected + " ± " + tolerance + ", got " + actual);
      }
    },
    // The first report from now on that satisfies `predicate`.
    waitFor: (what, predicate, timeoutMs = 8000) =>
      new Promise((resolve, reject) => {
        const listener = (report) => {
          if (predicate(report)) {
            done();
            resolve(report);
          }
        };
        const timer = setTimeout(() => {
          done();
          reject(new Error("timed out waiting for " + what + "; last report " + JSON.stringify(reports[reports.length - 1])));
        }, timeoutMs);
        const done = () => {
          clearTimeout(timer);
          listeners.delete(listener);
        };
        listeners.add(listener);
      }),
    // Polls a condition on the page's own state.
    until: async (what, condition, timeoutMs = 8000) => {
      const deadline = Date.now() + timeoutMs;
      while (!condition()) {
        if (Date.now() > deadline) {
          fail("timed out waiting for " + what);
        }
        await sleep(20);
      }
    },
    setTakeMode: (mode) => {
      takeMode = mode;
      if (mode !== "hold") {
        heldTakes.splice(0).forEach((release) => release());
      }
    },
    takeStats: () => ({ inFlight: takesInFlight, maxInFlight: maxTakesInFlight }),
  };

  // Plays `queueTracks` from `index` and waits until the wanted track is audibly playing. Stops
  // first, so no late report of an earlier track can pass for the new one.
  t.playQueue = async (queueTracks, index, expectedIndex = index) => {
    t.send("stop");
    await t.waitFor("stopped", (r) => !r.active);
    t.send("queue", { queueJson: JSON.stringify(queueTracks), index });
    const wanted = queueTracks[expectedIndex].url;
    return t.waitFor("track " + wanted + " playing", (r) => r.isPlaying && r.url === wanted && r.durationMs > 0);
  };
  // Jumps to `seconds` of a 5-second track and waits until the page reports it.
  t.seekTo = async (seconds) => {
    t.send("seek", (seconds / 5) * 100);
    return t.waitFor("position " + seconds + " s", (r) => r.currentMs >= seconds * 1000 - 50);
  };

  const query = new URLSearchParams(window.location.search);
  window.scenario = (name, body, atStart) => {
    scenarios.set(name, body);
    if (atStart !== undefined && query.get("scenario") === name) {
      atStart();
    }
  };

  const post = (message) => window.webkit.messageHandlers.qorTest.postMessage(JSON.stringify(message));

  window.addEventListener("load", async () => {
    if (query.has("list")) {
      post({ scenarios: [...scenarios.keys()] });
      return;
    }
    const name = query.get("scenario");
    const body = scenarios.get(name);
    if (body === undefined) {
      post({ scenario: name, ok: false, message: "no such scenario" });
      return;
    }
    try {
      await body(t);
      post({ scenario: name, ok: true });
    } catch (error) {
      post({ scenario: name, ok: false, message: String(error && error.message ? error.message : error) });
    }
  });
})();
