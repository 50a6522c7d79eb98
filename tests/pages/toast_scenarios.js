// Scenarios of the toast page (assets/toast.js) in a 340 × 92 window, the toast's own size; `t` is
// the scripted host of harness.js. Each scenario's payload is injected at document start, the way
// the host injects `window.__QOR_TOAST__`.
"use strict";

const byId = (id) => document.getElementById(id);
const inject = (payload) => () => {
  window.__QOR_TOAST__ = payload;
};
// The entry animation moves the card; geometry is read once it has ended.
const settled = () => Promise.all(document.getAnimations().map((animation) => animation.finished));
const rect = (element) => {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

const MARKUP = '<img src="x.png" onerror="window.__markupRan = true"><b>bold</b> & "quoted" &amp;';

const textCases = [
  { name: "no_payload", title: "QOR CLUB", body: "" },
  { name: "null_payload", payload: null, title: "QOR CLUB", body: "" },
  { name: "empty_payload", payload: {}, title: "QOR CLUB", body: "" },
  { name: "empty_title", payload: { title: "", body: "Новое сообщение" }, title: "QOR CLUB", body: "Новое сообщение" },
  { name: "markup_shown_literally", payload: { title: MARKUP, body: MARKUP }, title: MARKUP, body: MARKUP },
];
for (const c of textCases) {
  scenario(
    "text_" + c.name,
    async (t) => {
      const title = byId("title");
      const body = byId("body");
      t.equal([title.textContent, body.textContent], [c.title, c.body], "title and body");
      t.equal([title.childElementCount, body.childElementCount, document.images.length], [0, 0, 1], "elements");
      t.expect(window.__markupRan === undefined, "markup ran as a page element");
      t.expect(byId("avatar").src.endsWith("/toast-icon.png"), "default picture, got " + byId("avatar").src);
    },
    "payload" in c ? inject(c.payload) : undefined,
  );
}

const LONG_TITLE = "Очень длинный заголовок уведомления, который никак не помещается в одну строку";
const LONG_BODY =
  "Привет! Это длинное сообщение, которое занимает заметно больше двух строк карточки, " +
  "поэтому всё, что идёт после второй строки, должно быть скрыто и не должно сдвигать кнопку.";
const layoutCases = [
  { name: "long_words", payload: { title: LONG_TITLE, body: LONG_BODY } },
  { name: "one_unbroken_word", payload: { title: "W".repeat(120), body: "W".repeat(400) } },
];
for (const c of layoutCases) {
  scenario(
    "layout_" + c.name,
    async (t) => {
      await settled();
      const card = byId("toast");
      const title = byId("title");
      const body = byId("body");
      const text = document.querySelector(".text");
      const close = byId("close");
      const style = getComputedStyle(card);
      const contentTop = parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);

      t.equal([rect(card), getComputedStyle(card).opacity], [{ left: 0, top: 0, width: 340, height: 92 }, "1"], "card fills the window");
      t.equal([rect(byId("avatar")).width, rect(byId("avatar")).height], [54, 54], "picture size");
      t.equal([rect(close).width, rect(close).height, rect(close).top], [22, 22, contentTop], "close button at the top of its cell");

      // One line, cut with an ellipsis.
      const titleStyle = getComputedStyle(title);
      t.equal([rect(title).height, titleStyle.whiteSpace, titleStyle.textOverflow], [18, "nowrap", "ellipsis"], "title line");
      t.expect(title.scrollWidth > title.clientWidth, "the long title does not overflow its line");

      // Two lines of 17 px; the text really runs longer, and nothing spills sideways.
      t.equal(rect(body).height, 34, "body height");
      const range = document.createRange();
      range.selectNodeContents(body);
      const lineTops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      t.expect(lineTops.size > 2, "the body text has more than two lines: " + lineTops.size);
      t.expect(body.scrollWidth <= body.clientWidth, "a long word overflows the body: " + body.scrollWidth);

      // The text column shrinks instead of pushing the close button out.
      const textRight = text.getBoundingClientRect().right;
      t.expect(textRight <= close.getBoundingClientRect().left, "text overlaps the close button: " + textRight);
      t.expect(close.getBoundingClientRect().right <= 340, "close button outside the card");
    },
    inject(c.payload),
  );
}

// A 1 × 1 picture that loads without the network.
const DOT_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
// Records every source the page gives the picture and every load error of it.
const watchPicture = () => {
  window.__sources = [];
  window.__errors = 0;
  new MutationObserver((records) => {
    records.forEach((record) => window.__sources.push(record.target.getAttribute("src")));
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ["src"] });
  window.addEventListener(
    "error",
    (event) => {
      if (event.target instanceof HTMLImageElement) {
        window.__errors += 1;
      }
    },
    true,
  );
};
// The default picture is made unavailable by sending the page's switch to it to a missing file of
// the same name.
const defaultPictureMissing = () => {
  const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src");
  Object.defineProperty(HTMLImageElement.prototype, "src", {
    ...src,
    set(value) {
      src.set.call(this, value === "toast-icon.png" ? "gone/toast-icon.png" : value);
    },
  });
};

const iconCases = [
  { name: "loads", iconUrl: DOT_PNG, sources: [DOT_PNG], errors: 0, width: 1 },
  { name: "fails_then_default", iconUrl: "missing/face.png", sources: ["missing/face.png", "toast-icon.png"], errors: 1, width: 512 },
  {
    name: "fails_and_default_fails",
    iconUrl: "missing/face.png",
    defaultMissing: true,
    sources: ["missing/face.png", "gone/toast-icon.png"],
    errors: 2,
    width: 0,
  },
  { name: "failing_default_address_kept", iconUrl: "missing/toast-icon.png", sources: ["missing/toast-icon.png"], errors: 1, width: 0 },
];
for (const c of iconCases) {
  scenario(
    "icon_" + c.name,
    async (t) => {
      const avatar = byId("avatar");
      await t.until("the picture settles", () => window.__errors === c.errors && avatar.complete);
      // Room for a further switch or error, which must not come.
      await t.sleep(300);
      t.equal([window.__sources, window.__errors, avatar.naturalWidth], [c.sources, c.errors, c.width], "sources, errors, width");
    },
    () => {
      watchPicture();
      if (c.defaultMissing) {
        defaultPictureMissing();
      }
      inject({ title: "t", body: "b", iconUrl: c.iconUrl })();
    },
  );
}

scenario(
  "clicks_send_one_command_each",
  async (t) => {
    await settled();
    t.respond("toast_open", () => null);
    t.respond("toast_close", () => null);

    // The texture and watermark layers never take the pointer.
    for (const id of ["close", "avatar", "title", "body"]) {
      const r = byId(id).getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      t.equal(hit && hit.id, id, "element under the pointer at the centre of " + id);
    }

    const cases = [
      { target: "close", sent: "toast_close" },
      { target: "toast", sent: "toast_open" },
      { target: "avatar", sent: "toast_open" },
      { target: "body", sent: "toast_open" },
    ];
    for (const c of cases) {
      t.invocations.length = 0;
      byId(c.target).click();
      await t.sleep(50);
      t.equal(t.invocations, [{ command: c.sent, args: {} }], "click on " + c.target);
    }
  },
  inject({ title: "Клик", body: "Текст", iconUrl: "" }),
);

scenario(
  "failed_commands_are_ignored",
  async (t) => {
    const unhandled = [];
    window.addEventListener("unhandledrejection", (event) => unhandled.push(String(event.reason)));
    window.addEventListener("error", (event) => unhandled.push(String(event.message)));
    // The engine does report an unhandled rejection here, so silence below means none happened.
    Promise.reject("probe");
    await t.until("the probe is reported", () => unhandled.length === 1, 2000);
    unhandled.length = 0;

    t.respond("toast_open", () => {
      throw "command_not_allowed";
    });
    t.respond("toast_close", () => Promise.reject(new Error("toast_lock")));
    byId("close").click();
    byId("toast").click();
    await t.sleep(200);
    t.equal(t.invocations.map((call) => call.command), ["toast_close", "toast_open"], "commands sent");
    t.equal(unhandled, [], "unhandled failures");
  },
  inject({ title: "t", body: "b" }),
);
