// Scenarios of the audio player page (assets/audio.js), one fresh page each; `t` is the scripted
// host of harness.js. The tracks t1.wav … t5.wav are 5 s long; ends are reached by seeking close to
// them. Page state (`player`, `queue`, `warmedNext`, …) is read directly where reports cannot show it.
"use strict";

// A command that always reports, so a report after it shows what the commands before it did.
const sentinelVolume = (t, percent) => t.send("volume", percent);

scenario("start_report_and_track_normalisation", async (t) => {
  await t.until("the start report", () => t.reports.length > 0);
  const first = t.reports[0];
  t.equal(
    [first.active, first.isPlaying, first.index, first.queue, first.queueLength, first.url, first.shuffle, first.repeat],
    [false, false, -1, [], 0, "", false, "off"],
    "start report",
  );

  const track = (fields) =>
    Object.assign({ url: "", title: "QOR CLUB", artist: "", image: "", trackId: "", smartRecommendation: false }, fields);
  const cases = [
    { name: "aliases, numbers as text", raw: '[{"url":"a","name":7,"img":"i.png","id":42}]', want: [track({ url: "a", title: "7", image: "i.png", trackId: "42" })] },
    {
      name: "falsy values fall through to the alias",
      raw: [{ url: "a", title: "", name: "N", image: 0, img: "I", trackId: null, id: "x", artist: false }],
      want: [track({ url: "a", title: "N", image: "I", trackId: "x" })],
    },
    { name: "smartRecommendation only when true", raw: [{ url: "a", smartRecommendation: "yes" }, { url: "b", smartRecommendation: true }], want: [track({ url: "a" }), track({ url: "b", smartRecommendation: true })] },
    { name: "tracks without url dropped", raw: '[{"title":"x"},5,null,"s",{"url":"b"},{"url":""}]', want: [track({ url: "b" })] },
    { name: "empty text", raw: "", want: [] },
    { name: "syntax error", raw: "[{oops", want: [] },
    { name: "not an array", raw: '{"url":"a"}', want: [] },
    { name: "neither text nor array", raw: 42, want: [] },
  ];
  for (const c of cases) {
    t.equal(parseQueue(c.raw), c.want, c.name);
  }
});

scenario("queue_index_clamping", async (t) => {
  const tracks = t.tracks(1, 2, 3);
  for (const [requested, expected] of [[99, 2], [-5, 0], ["1", 1], ["x", 0]]) {
    const report = await t.playQueue(tracks, requested, expected);
    t.equal([report.index, report.queueLength], [expected, 3], "index " + requested);
  }
});

scenario("previous_and_next", async (t) => {
  const tracks = t.tracks(1, 2, 3);
  const cases = [
    { name: "previous after 3 s restarts", from: 1, at: 3.5, command: "previous", to: 1 },
    { name: "previous at 2 s goes back", from: 1, at: 2, command: "previous", to: 0 },
    { name: "previous at the first track wraps", from: 0, at: 2, command: "previous", to: 2 },
    { name: "next at the last track wraps", from: 2, at: 2, command: "next", to: 0 },
  ];
  for (const c of cases) {
    await t.playQueue(tracks, c.from);
    await t.seekTo(c.at);
    t.send(c.command);
    // The first report from the start of a track tells where the command went.
    const report = await t.waitFor(c.name, (r) => r.currentMs < 1000);
    t.equal([report.index, report.url], [c.to, tracks[c.to].url], c.name);
    await t.waitFor(c.name + ", playing", (r) => r.isPlaying && r.index === c.to);
  }
});

scenario("natural_end_by_repeat_mode", async (t) => {
  const cases = [
    { name: "one track, off: stops completely", tracks: [1], from: 0, repeat: "off", stopped: true },
    { name: "one track, all: restarts", tracks: [1], from: 0, repeat: "all", to: 0 },
    { name: "one track, one: loops", tracks: [1], from: 0, repeat: "one", to: 0 },
    { name: "last of three, off: stays at the end", tracks: [1, 2, 3], from: 2, repeat: "off", atEnd: true },
    { name: "last of three, all: wraps", tracks: [1, 2, 3], from: 2, repeat: "all", to: 0 },
    { name: "middle of three, off: goes on", tracks: [1, 2, 3], from: 0, repeat: "off", to: 1 },
  ];
  for (const c of cases) {
    const tracks = t.tracks(...c.tracks);
    await t.playQueue(tracks, c.from);
    t.send("mode", { shuffle: false, repeat: c.repeat });
    await t.waitFor("mode " + c.repeat, (r) => r.repeat === c.repeat);
    await t.seekTo(4.7);
    if (c.stopped) {
      const report = await t.waitFor(c.name, (r) => !r.active);
      t.equal([report.queueLength, report.index, report.isPlaying, player.hasAttribute("src")], [0, -1, false, false], c.name);
      // The report timer is gone: once the stop has settled, nothing more is reported.
      await t.sleep(300);
      const count = t.reports.length;
      await t.sleep(900);
      t.equal(t.reports.length, count, c.name + ": reports after the stop");
    } else if (c.atEnd) {
      await t.waitFor(c.name, (r) => !r.isPlaying && r.currentMs >= 4900);
      await t.sleep(400);
      const report = t.last();
      t.equal([report.active, report.isPlaying, report.index, report.currentMs >= 4900], [true, false, c.from, true], c.name);
    } else {
      const report = await t.waitFor(c.name, (r) => r.isPlaying && r.index === c.to && r.currentMs < 1000);
      t.equal([report.url, report.queueLength], [tracks[c.to].url, tracks.length], c.name);
    }
  }
});

scenario("repeat_one_from_load_state_restarts_at_end", async (t) => {
  // Taken over with "one" but without the loop flag, so the end goes through the ended handler.
  t.send("load-state", { queue: t.tracks(1, 2), index: 1, repeat: "one", isPlaying: true, currentMs: 4600 });
  await t.waitFor("near the end", (r) => r.isPlaying && r.currentMs >= 4600);
  t.expect(!player.loop, "the loop flag stays as it was");
  const report = await t.waitFor("restart", (r) => r.isPlaying && r.currentMs < 1000);
  t.equal([report.index, report.url], [1, t.track(2).url], "same track again");
});

scenario("shuffle_on", async (t) => {
  const two = t.tracks(1, 2);
  await t.playQueue(two, 1);
  t.send("mode", { shuffle: true, repeat: "off" });
  let report = await t.waitFor("shuffle with 2", (r) => r.shuffle);
  t.equal([report.queue.map((x) => x.url), report.index], [two.map((x) => x.url), 1], "2 tracks unchanged");

  const five = t.tracks(1, 2, 3, 4, 5);
  t.send("mode", { shuffle: false, repeat: "off" });
  await t.playQueue(five, 2);
  t.send("mode", { shuffle: true, repeat: "all" });
  report = await t.waitFor("shuffle with 5", (r) => r.shuffle);
  const urls = report.queue.map((x) => x.url);
  t.equal([urls[0], report.index, report.repeat, report.url], [five[2].url, 0, "all", five[2].url], "current track first");
  t.equal([...urls].sort(), five.map((x) => x.url).sort(), "same tracks");

  t.send("mode", { shuffle: false, repeat: "off" });
  report = await t.waitFor("shuffle off", (r) => !r.shuffle);
  t.equal(report.queue.map((x) => x.url), urls, "switching off keeps the order");
});

scenario("shuffle_is_uniform", async (t) => {
  // Every order of the other tracks is equally likely: 24 orders of 4 tracks, 24000 draws.
  const base = t.tracks(1, 2, 3, 4, 5).map(normaliseTrack);
  const counts = new Map();
  for (let draw = 0; draw < 24000; draw += 1) {
    queue = base.slice();
    index = 0;
    shuffle = false;
    applyMode({ shuffle: true, repeat: "off" });
    const order = queue.map((x) => x.trackId).join(",");
    counts.set(order, (counts.get(order) || 0) + 1);
  }
  t.equal(counts.size, 24, "orders seen");
  for (const [order, count] of counts) {
    t.expect(order.startsWith("id1,") && count > 850 && count < 1150, "order " + order + " drawn " + count + " times");
  }
});

scenario("pending_seek_waits_for_length", async (t) => {
  // One batch: the track's length is unknown when both seeks arrive; the second one wins.
  t.send("queue", { queueJson: JSON.stringify(t.tracks(1, 2)), index: 0 });
  t.send("seek", 30);
  t.send("seek", 70);
  const report = await t.waitFor("the pending seek", (r) => r.durationMs > 0 && r.currentMs >= 3400);
  t.expect(report.currentMs < 4500, "landed at 70 %: " + report.currentMs);
  const before = t.reports.slice(0, t.reports.indexOf(report));
  t.expect(before.every((r) => r.currentMs < 1000), "the first seek was never applied");
  t.equal(pendingSeekPercent, null, "pending seek cleared");
});

scenario("load_state_position", async (t) => {
  const cases = [
    { name: "inside the track", currentMs: 2000, want: 2000 },
    { name: "in the last 0.25 s", currentMs: 4950, want: 4750 },
    { name: "past the end", currentMs: 60000, want: 4750 },
  ];
  for (const c of cases) {
    const start = t.reports.length;
    t.send("load-state", { queue: JSON.stringify(t.tracks(1, 2)), index: 1, currentMs: c.currentMs, isPlaying: false });
    const report = await t.waitFor(c.name, (r) => r.url === t.track(2).url && r.durationMs > 0 && pendingStartMs === null);
    t.near(report.currentMs, c.want, 30, c.name);
    // Reports sent before the track's length was known carry the handed-over position, not 0.
    const early = t.reports.slice(start).filter((r) => r.url === t.track(2).url && r.durationMs === 0);
    t.expect(early.length > 0 && early.every((r) => r.currentMs === c.currentMs), c.name + ": early reports " + JSON.stringify(early.map((r) => r.currentMs)));
    t.equal([report.isPlaying, report.active, report.index], [false, true, 1], c.name);
    t.send("stop");
    await t.waitFor("stopped", (r) => !r.active);
  }
});

scenario("load_state_sources_and_modes", async (t) => {
  const cases = [
    {
      name: "queue array, clamped index, modes taken",
      state: { queue: t.tracks(1, 2, 3), index: 7, shuffle: 1, repeat: "all", isPlaying: true },
      want: { index: 2, queueLength: 3, url: t.track(3).url, shuffle: true, repeat: "all" },
    },
    {
      name: "no queue: the state's own track",
      state: { url: t.track(4).url, title: "Solo", queue: "[]", repeat: "bogus", isPlaying: true },
      want: { index: 0, queueLength: 1, url: t.track(4).url, title: "Solo", shuffle: false, repeat: "off" },
    },
  ];
  for (const c of cases) {
    t.send("load-state", c.state);
    const report = await t.waitFor(c.name, (r) => r.isPlaying && r.url === c.want.url);
    const got = Object.fromEntries(Object.keys(c.want).map((key) => [key, report[key]]));
    t.equal(got, c.want, c.name);
  }
  t.send("load-state", { title: "nothing playable" });
  const report = await t.waitFor("no playable track", (r) => !r.active);
  t.equal([report.queueLength, report.index], [0, -1], "stopped");
});

scenario("load_state_volume", async (t) => {
  const cases = [
    { name: "null means silence", volume: null, want: 0 },
    { name: "missing keeps the volume", want: 40 },
    { name: "text is a number", volume: "30", want: 30 },
    { name: "clamped", volume: 250, want: 100 },
  ];
  for (const [n, c] of cases.entries()) {
    const track = t.track(n + 1);
    sentinelVolume(t, 40);
    const state = { queue: [track], isPlaying: false };
    if ("volume" in c) {
      state.volume = c.volume;
    }
    t.send("load-state", state);
    const report = await t.waitFor(c.name, (r) => r.url === track.url);
    t.equal(report.volume, c.want, c.name);
  }
});

scenario("update_queue", async (t) => {
  const cases = [
    { name: "active track missing: put in front", incoming: t.tracks(4, 5), want: [2, 4, 5], index: 0 },
    { name: "active track present", incoming: t.tracks(3, 1, 2), want: [3, 1, 2], index: 2 },
    { name: "matched by track id", incoming: [t.track(5), { url: t.url("t4.wav"), trackId: "id2" }], want: [5, 4], index: 1 },
    { name: "empty incoming: nothing changes", incoming: [], want: [1, 2, 3], index: 1 },
  ];
  for (const c of cases) {
    await t.playQueue(t.tracks(1, 2, 3), 1);
    t.send("update-queue", { queueJson: JSON.stringify(c.incoming), index: 0 });
    sentinelVolume(t, 90);
    const report = await t.waitFor(c.name, (r) => r.volume === 90);
    t.equal(
      [report.queue.map((x) => x.url), report.index, report.url, report.isPlaying],
      [c.want.map((n) => t.url("t" + n + ".wav")), c.index, t.track(2).url, true],
      c.name,
    );
    sentinelVolume(t, 100);
    await t.waitFor("volume back", (r) => r.volume === 100);
  }
});

scenario("play_without_url_keeps_playback", async (t) => {
  await t.playQueue(t.tracks(1, 2, 3), 0);
  t.send("play", { title: "No address" });
  sentinelVolume(t, 70);
  const report = await t.waitFor("after the play", (r) => r.volume === 70);
  t.equal(
    [report.queue.map((x) => [x.url, x.title]), report.url, report.isPlaying, report.index],
    [[["", "No address"]], t.track(1).url, true, 0],
    "queue replaced, playback untouched",
  );

  t.send("play", { url: t.track(2).url, name: "Direct" });
  const played = await t.waitFor("a playable play", (r) => r.isPlaying && r.url === t.track(2).url);
  t.equal([played.title, played.index, played.queueLength], ["Direct", 0, 1], "single-track queue");
});

scenario("pause_and_resume", async (t) => {
  await t.until("the start report", () => t.reports.length > 0);
  t.send("resume");
  await t.sleep(500);
  t.equal(t.reports.length, 1, "reports after resume with nothing active");
  t.expect(player.paused, "nothing started");

  await t.playQueue(t.tracks(1), 0);
  t.send("pause");
  await t.waitFor("paused", (r) => r.active && !r.isPlaying);
  // The report timer keeps going while paused.
  await t.sleep(300);
  const count = t.reports.length;
  await t.sleep(1500);
  t.expect(t.reports.length - count >= 2, "timer reports while paused: " + (t.reports.length - count));
  t.send("resume");
  await t.waitFor("playing again", (r) => r.isPlaying);
});

scenario("preloaded_element_takes_over", async (t) => {
  t.send("volume", 50);
  await t.playQueue(t.tracks(1, 2, 3), 0);
  await t.until("the next track preloaded", () => warmedNext !== null && warmedNext.url === t.track(2).url);
  const warm = warmedNext.element;
  const first = player;
  t.expect(warm.muted && !warm.isConnected, "preload is muted and off the document");

  t.send("next");
  await t.waitFor("second track", (r) => r.isPlaying && r.index === 1);
  t.expect(player === warm, "the preloaded element plays");
  t.equal([player.muted, player.volume, player.isConnected], [false, 0.5, true], "taken over with the volume");
  t.equal([first.isConnected, first.hasAttribute("src"), document.querySelectorAll("audio").length], [false, false, 1], "old element retired");

  // Events of the retired element no longer count.
  const count = t.reports.filter((r) => r.error).length;
  first.dispatchEvent(new Event("error"));
  await t.sleep(100);
  t.equal(t.reports.filter((r) => r.error).length, count, "retired element's error ignored");

  await t.until("the following track preloaded", () => warmedNext !== null && warmedNext.url === t.track(3).url);
  const third = warmedNext.element;
  t.send("previous");
  await t.waitFor("back to the first", (r) => r.isPlaying && r.index === 0);
  t.equal([third.hasAttribute("src"), third.isConnected], [false, false], "unused preload emptied and dropped");
});

scenario("playback_errors", async (t) => {
  t.send("queue", { queueJson: JSON.stringify([{ url: t.url("missing.wav") }]), index: 0 });
  const report = await t.waitFor("an error report", (r) => r.error === "playback_failed");
  t.equal([report.active, report.url], [true, t.url("missing.wav")], "error report");

  // Skipping twice in one batch cuts the first start short; the track that plays has no error.
  await t.playQueue(t.tracks(1, 2, 3), 0);
  const before = t.reports.length;
  t.send("next");
  t.send("next");
  await t.waitFor("third track", (r) => r.isPlaying && r.index === 2);
  await t.sleep(300);
  t.equal(t.reports.slice(before).filter((r) => r.error !== undefined).length, 0, "error reports");
});

scenario("polling_one_at_a_time", async (t) => {
  t.setTakeMode("hold");
  await t.sleep(300);
  t.equal(t.takeStats().inFlight, 1, "polls in flight while the host is slow");
  t.send("queue", { queueJson: JSON.stringify(t.tracks(1)), index: 0 });
  t.setTakeMode("normal");
  await t.waitFor("commands after the held poll", (r) => r.isPlaying);
  t.equal(t.takeStats().maxInFlight, 1, "most polls in flight");

  t.setTakeMode("fail");
  await t.sleep(200);
  t.setTakeMode("normal");
  t.send("pause");
  await t.waitFor("commands after failed polls", (r) => !r.isPlaying);
});

scenario("media_session_metadata", async (t) => {
  t.expect("mediaSession" in navigator, "the engine offers Media Session");
  await t.playQueue([Object.assign(t.track(1), { image: "cover.png" })], 0);
  let meta = navigator.mediaSession.metadata;
  t.equal([meta.title, meta.artist, meta.album, meta.artwork.map((a) => [a.src, a.sizes])], ["Track 1", "Artist 1", "QOR CLUB", [[t.url("cover.png"), "512x512"]]], "full track");
  await t.playQueue([{ url: t.track(2).url }], 0);
  meta = navigator.mediaSession.metadata;
  t.equal([meta.title, meta.artist, meta.artwork.length], ["QOR CLUB", "QOR", 0], "defaults");
});
