// Scenarios of the audio player page (assets/audio.js); see harness.js for `t`.
"use strict";

scenario("plumbing", async (t) => {
  await t.playQueue(t.tracks(1, 2, 3), 0);
  const start = Date.now();
  await t.waitFor("1 s in", (r) => r.currentMs >= 1000);
  t.expect(Date.now() - start > 600, "plays in real time: " + (Date.now() - start));
  t.expect(player.loop === false, "global access");
});
