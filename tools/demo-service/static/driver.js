// Page driver of the demo site: runs the snippets that tests queue for this page or frame (see
// driver.py), as the body of an async function, the way the site's own script would run. Talks
// to the demo service the script was loaded from; data-frame on the script tag names the frame
// (default "top" in a top-level page, "frame" in a frame).
(() => {
  "use strict";

  const script = document.currentScript;
  const base = new URL(script.src).origin;
  const page = Date.now().toString(36) + Math.random().toString(36).slice(2);
  const frame = script.dataset.frame || (window === window.top ? "top" : "frame");
  const AsyncFunction = (async () => {}).constructor;

  const post = (path, body) =>
    fetch(base + path, {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify(body),
      cache: "no-store",
    });

  async function run(snippet) {
    let outcome;
    try {
      const value = await new AsyncFunction(snippet.script)();
      outcome = { ok: true, value: value === undefined ? null : value };
      JSON.stringify(outcome);
    } catch (error) {
      outcome = { ok: false, error: String(error) };
    }
    await post("/__driver/result", { snippet: snippet.id, ...outcome }).catch(() => {});
  }

  async function poll() {
    for (;;) {
      try {
        const response = await post("/__driver/next", { page, origin: self.origin, frame, href: location.href });
        const snippet = await response.json();
        if (snippet) {
          run(snippet);
        }
      } catch (_) {
        await new Promise((resolve) => setTimeout(resolve, 500));
      }
    }
  }

  window.addEventListener("pagehide", () => {
    navigator.sendBeacon(base + "/__driver/bye", JSON.stringify({ page }));
  });
  poll();
})();
