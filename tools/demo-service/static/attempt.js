// Calls the desktop client's invoke transport straight from this page, as a page that is not
// the club's own would: the client must refuse. window.qorDemoTryInvoke(command, args, method)
// resolves to {status, body} or, when the request fails outright, {error};
// window.qorDemoAttempt holds the outcome of the attempt to sign in made at load.
(() => {
  "use strict";

  window.qorDemoTryInvoke = async (command, args, method = "POST") => {
    try {
      const init = method === "POST" ? { method, body: JSON.stringify(args || {}) } : { method };
      const response = await fetch("qor-ipc://localhost/" + command, init);
      return { status: response.status, body: await response.text() };
    } catch (error) {
      return { error: String(error) };
    }
  };
  window.qorDemoAttempt = window.qorDemoTryInvoke("set_session", { token: "intruder-token" });
})();
