// Tells the demo service what this page saw, so tests can check the client
// from the inside. Token values never leave the page: only their presence.
(() => {
  "use strict";

  function tokenPresence() {
    try {
      return localStorage.getItem("qor_token") !== null ? "<present>" : null;
    } catch (e) {
      return null;
    }
  }

  function report(event, extra) {
    const body = Object.assign({
      event,
      href: location.href,
      origin: location.origin,
      userAgent: navigator.userAgent,
      innerWidth: window.innerWidth,
      innerHeight: window.innerHeight,
      hasQORDesktop: typeof window.QORDesktop === "object",
      hasQORAndroid: typeof window.QORAndroid === "object",
      qorToken: tokenPresence(),
    }, extra);
    return fetch("/__report", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify(body),
      cache: "no-store",
      keepalive: true,
    }).catch(() => {});
  }

  window.qorDemoReport = report;
  window.addEventListener("load", () => report("load"));
})();
