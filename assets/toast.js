// Toast window page. Shows the payload the host injects as `window.__QOR_TOAST__`
// ({title, body, iconUrl}, all optional) and reports clicks back with `toast_open` (anywhere on
// the card) or `toast_close` (the close button). Texts are shown as plain text only. Results and
// failures of the commands are ignored: the host closes the window either way.
"use strict";

(() => {
  const DEFAULT_TITLE = "QOR CLUB";
  const DEFAULT_ICON = "toast-icon.png";

  const raw = window.__QOR_TOAST__;
  const payload = raw !== null && typeof raw === "object" ? raw : {};
  const text = (value) => (typeof value === "string" ? value : "");

  const card = document.getElementById("toast");
  const avatar = document.getElementById("avatar");
  const closeButton = document.getElementById("close");

  document.getElementById("title").textContent = text(payload.title) || DEFAULT_TITLE;
  document.getElementById("body").textContent = text(payload.body);

  const iconUrl = text(payload.iconUrl);
  if (iconUrl !== "") {
    avatar.src = iconUrl;
  }
  // One fallback only: if the default picture fails too, the circle stays empty.
  avatar.addEventListener(
    "error",
    () => {
      if (!avatar.src.endsWith("/" + DEFAULT_ICON)) {
        avatar.src = DEFAULT_ICON;
      }
    },
    { once: true },
  );

  const send = (command) => {
    Promise.resolve()
      .then(() => window.__qorInvoke(command))
      .catch(() => {});
  };

  card.addEventListener("click", () => send("toast_open"));
  closeButton.addEventListener("click", (event) => {
    event.stopPropagation();
    send("toast_close");
  });
})();
