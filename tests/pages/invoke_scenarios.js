// Scenarios of the page-side invoke function (assets/invoke.js, filled with this page's origin)
// against the runner's IPC stub: "echo" answers with the request body, "empty" with no body,
// "refuse" with a 403, "fail" with a 400, and any other command with a 404 carrying the raw path.
"use strict";

// The value a promise rejects with (an Error as its text, so that a report can show it); a promise
// that resolves fails the scenario.
const rejection = (promise) =>
  promise.then(
    (value) => {
      throw new Error("resolved with " + JSON.stringify(value));
    },
    (reason) => (reason instanceof Error ? "an Error: " + reason.message : reason),
  );

scenario("results_and_arguments", async (t) => {
  const invoke = window.__qorInvoke;
  t.equal(typeof invoke, "function", "invoke on the page's own origin");
  const cases = [
    { name: "no arguments: an empty object", args: [], want: {} },
    { name: "nested object", args: [{ queue: [{ url: "a", n: 1.5 }], flag: false, none: null }], want: { queue: [{ url: "a", n: 1.5 }], flag: false, none: null } },
    { name: "text with quotes and non-ASCII", args: [{ title: "«Ё\" \\ \u2028 ✓»" }], want: { title: "«Ё\" \\ \u2028 ✓»" } },
    { name: "a non-object is sent as it is", args: [[1, "2"]], want: [1, "2"] },
  ];
  for (const c of cases) {
    t.equal(await invoke("echo", ...c.args), c.want, c.name);
  }
  t.equal(await invoke("empty", { x: 1 }), null, "empty body");
});

scenario("errors_reject_with_the_host_text", async (t) => {
  const cases = [
    { command: "refuse", want: "command refuse not allowed" },
    { command: "fail", want: "invalid args for command `fail`: scripted failure" },
  ];
  for (const c of cases) {
    t.equal(await rejection(window.__qorInvoke(c.command, {})), c.want, c.command);
  }
});

scenario("command_name_is_url_encoded", async (t) => {
  // Unencoded, "/" would add a path segment, "?" and "#" would cut the name short.
  const reason = await rejection(window.__qorInvoke("a/b c?d#e%é&", {}));
  t.equal(reason, "/a%2Fb%20c%3Fd%23e%25%C3%A9%26", "path the host received");
});

scenario("undefined_on_other_origins", async (t) => {
  const source = await new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("GET", "invoke.js");
    request.onload = () => resolve(request.responseText);
    request.onerror = () => reject(new Error("cannot read invoke.js"));
    request.send();
  });
  t.expect(source.includes('["file://"]'), "the copy carries this page's origin");
  // The same script in a window whose origin ("about://") is not in the list.
  const frame = document.createElement("iframe");
  document.body.append(frame);
  frame.contentWindow.eval(source);
  t.equal(frame.contentWindow.location.href, "about:blank", "frame location");
  t.expect(!("__qorInvoke" in frame.contentWindow), "no invoke on a foreign origin");
  t.equal(typeof window.__qorInvoke, "function", "invoke on the page's own origin");
});

scenario("cannot_be_replaced_or_deleted", async (t) => {
  const original = window.__qorInvoke;
  const descriptor = Object.getOwnPropertyDescriptor(window, "__qorInvoke");
  t.equal([descriptor.writable, descriptor.configurable], [false, false], "writable, configurable");
  const attempts = [
    { name: "assignment", run: () => { window.__qorInvoke = () => Promise.resolve("forged"); } },
    { name: "delete", run: () => delete window.__qorInvoke },
    { name: "redefinition", run: () => Object.defineProperty(window, "__qorInvoke", { value: () => Promise.resolve("forged") }) },
  ];
  for (const attempt of attempts) {
    let thrown = null;
    try {
      attempt.run();
    } catch (error) {
      thrown = error;
    }
    t.expect(thrown instanceof TypeError, attempt.name + " is refused: " + thrown);
    t.expect(window.__qorInvoke === original, attempt.name + " left invoke in place");
  }
  t.equal(await window.__qorInvoke("echo", { still: "works" }), { still: "works" }, "invoke after the attempts");
});
