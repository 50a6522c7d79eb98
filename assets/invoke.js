// The page side of the invoke transport: `window.__qorInvoke(command, args)` POSTs the named
// arguments as JSON to the host and resolves with the JSON result, or rejects with the host's
// error text. Defined only on pages of the client's own origins.
(() => {
  const ORIGINS = __QOR_INVOKE_ORIGINS__;
  const IPC_URL = __QOR_IPC_URL__;
  const origin = (location.protocol + "//" + location.host).toLowerCase();
  if (!ORIGINS.includes(origin)) {
    return;
  }
  const invoke = (command, args) =>
    fetch(IPC_URL + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify(args === undefined ? {} : args),
    }).then((response) =>
      response.text().then((text) => {
        if (!response.ok) {
          throw text;
        }
        return text === "" ? null : JSON.parse(text);
      }),
    );
  Object.defineProperty(window, "__qorInvoke", { value: invoke });
})();
