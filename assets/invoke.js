// The page side of the invoke transport: `window.__qorInvoke(command, args)` POSTs the named
// arguments as JSON to the host and resolves with the JSON result, or rejects with the host's
// error text; a command with a message channel in this page's view posts them there instead and
// resolves with null at once. Defined only on pages of the client's own origins.
(() => {
  const ORIGINS = __QOR_INVOKE_ORIGINS__;
  const IPC_URL = __QOR_IPC_URL__;
  const origin = (location.protocol + "//" + location.host).toLowerCase();
  if (!ORIGINS.includes(origin)) {
    return;
  }
  // Commands the host gave this page a message channel of their own for go one way, without a
  // request: the page reads no answer of theirs. Taken before the page's own script runs.
  // A name the channels object inherits ("toString") is no channel.
  const channels = window.webkit && window.webkit.messageHandlers;
  const invoke = (command, args) => {
    const channel = channels ? channels[command] : undefined;
    if (channel && typeof channel.postMessage === "function") {
      channel.postMessage(JSON.stringify(args === undefined ? {} : args));
      return Promise.resolve(null);
    }
    return fetch(IPC_URL + encodeURIComponent(command), {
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
  };
  Object.defineProperty(window, "__qorInvoke", { value: invoke });
})();
