// Scenarios of the offline page (assets/offline.js): what it says for each reason the host gives
// in its query. The reason joins the runner's query before the page's script reads it.
"use strict";

const withReason = (reason) => () => {
  const query = new URLSearchParams(window.location.search);
  query.set("reason", reason);
  history.replaceState(null, "", "?" + query.toString());
};

// What the card says, as the user reads it: hidden parts left out.
const shownText = () => document.querySelector("main").innerText;
const count = (text, pattern) => (text.match(pattern) || []).length;

const reasonCases = [
  { reason: "no-network", says: "Нет подключения к сети.", comesBack: 1 },
  { reason: "no-answer", says: "Сервис не отвечает", comesBack: 1 },
  { reason: "certificate", says: "Сертификат сервиса не прошёл проверку.", comesBack: 0 },
  { reason: "unknown", says: "Сервис не отвечает", comesBack: 1 },
];
for (const c of reasonCases) {
  scenario(
    "reason_" + c.reason,
    async (t) => {
      const text = shownText();
      t.expect(text.includes("Нет соединения с QOR CLUB"), "heading missing: " + text);
      t.expect(text.includes(c.says), "reason missing: " + text);
      // The promise to reconnect is made once at most, and never where the client will not.
      t.equal(count(text, /подключится сам/gi), c.comesBack, "promises to reconnect in " + text);
    },
    withReason(c.reason),
  );
}
