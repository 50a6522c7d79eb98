// Scenarios of the page bridge (assets/bridge.js, filled with this page's origin, the saved token
// "saved-token" and the version "9.8.7") against the harness's scripted host, which rejects every
// command no scenario answers.
"use strict";

const SAVED_TOKEN = "saved-token";

// Lets fired commands reach the host: they are invoked from a microtask.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// The value a promise rejects with; a promise that resolves fails the scenario.
const rejection = (promise) =>
  promise.then(
    (value) => {
      throw new Error("resolved with " + JSON.stringify(value));
    },
    (reason) => reason,
  );

const panelView = () => {
  const panel = document.getElementById("qorDesktopUpdatePanel");
  if (!panel) {
    return null;
  }
  const primary = panel.querySelector('[data-action="primary"]');
  return {
    visible: panel.classList.contains("visible"),
    shown: getComputedStyle(panel).display,
    status: panel.querySelector(".qor-update-status").textContent,
    width: panel.querySelector(".qor-update-track i").style.width,
    primary: primary.style.display === "none" ? null : primary.textContent,
    disabled: primary.disabled,
  };
};

scenario("methods_invoke_their_commands", async (t) => {
  const cases = [
    ["setSession", [" tok "], "set_session", { token: " tok " }],
    ["setSession", [], "set_session", { token: "" }],
    ["clearSession", [], "clear_session", {}],
    ["openSteamLogin", ["https://steam.example/login"], "open_steam_login", { url: "https://steam.example/login" }],
    ["openSteamLogin", [null], "open_steam_login", { url: "" }],
    ["openExternalUrl", [undefined], "open_external_url", { url: "" }],
    ["recordPositiveReviewMoment", [], "record_positive_review_moment", { reason: "engagement" }],
    ["recordPositiveReviewMoment", ["liked"], "record_positive_review_moment", { reason: "liked" }],
    ["playAudio", ["u.mp3", "Title", 7], "play_audio", { track: { url: "u.mp3", title: "Title", artist: "7", image: "" } }],
    ["playAudioQueue", ['[{"url":"a"}]', "2"], "play_audio_queue", { queueJson: '[{"url":"a"}]', index: 2 }],
    ["playAudioQueue", [undefined, "second"], "play_audio_queue", { queueJson: "[]", index: 0 }],
    ["updateAudioQueue", ["[]", 3], "update_audio_queue", { queueJson: "[]", index: 3 }],
    ["updateAudioQueue", ["[]", {}], "update_audio_queue", { queueJson: "[]", index: 0 }],
    ["pauseAudio", [], "audio_control", { action: "pause" }],
    ["resumeAudio", [], "audio_control", { action: "resume" }],
    ["nextAudio", [], "audio_control", { action: "next" }],
    ["previousAudio", [], "audio_control", { action: "previous" }],
    ["stopAudio", [], "audio_control", { action: "stop" }],
    ["seekAudioPercent", [42.5], "audio_seek", { percent: 42.5 }],
    ["seekAudioPercent", ["abc"], "audio_seek", { percent: 0 }],
    ["setAudioVolume", [150], "audio_volume", { percent: 100 }],
    ["setAudioVolume", ["abc"], "audio_volume", { percent: 0 }],
    ["setAudioVolume", [-3], "audio_volume", { percent: 0 }],
    ["setAudioVolume", ["55"], "audio_volume", { percent: 55 }],
    ["setAudioPlaybackMode", [1, "shuffle"], "audio_mode", { shuffle: true, repeat: "off" }],
    ["setAudioPlaybackMode", [0, "one"], "audio_mode", { shuffle: false, repeat: "one" }],
    ["setAudioPlaybackMode", ["", "all"], "audio_mode", { shuffle: false, repeat: "all" }],
    ["transferAudioToDevice", ["dev-1"], "transfer_audio_to_device", { deviceId: "dev-1" }],
  ];
  const unhandled = [];
  window.addEventListener("unhandledrejection", (event) => unhandled.push(String(event.reason)));
  // Both objects carry the same methods; every command is refused by the scripted host.
  for (const object of ["QORAndroid", "QORDesktop"]) {
    for (const [method, args, command, want] of cases) {
      const what = object + "." + method + "(" + JSON.stringify(args) + ")";
      t.invocations.splice(0);
      t.equal(window[object][method](...args), undefined, what + " returns");
      await settle();
      t.equal(t.invocations, [{ command, args: want }], what);
    }
  }
  await settle();
  t.equal(unhandled, [], "rejections left unhandled");
});

scenario("objects_are_frozen_and_fixed", async (t) => {
  t.equal(window.QORDesktop.platform, "windows", "platform");
  t.equal(window.QORDesktop.version, "9.8.7", "version");
  t.expect(window.QORDesktop.setSession === window.QORAndroid.setSession, "one set of methods");
  for (const name of ["QORAndroid", "QORDesktop"]) {
    const descriptor = Object.getOwnPropertyDescriptor(window, name);
    t.equal([descriptor.writable, descriptor.configurable], [false, false], name + " writable, configurable");
    t.expect(Object.isFrozen(window[name]), name + " frozen");
    const before = window[name];
    const attempts = [
      () => { window[name] = {}; },
      () => { delete window[name]; },
      () => { window[name].setSession = () => {}; },
      () => Object.defineProperty(window, name, { value: {} }),
    ];
    for (const attempt of attempts) {
      try {
        attempt();
      } catch (_) {
        // Refused loudly in strict code; the value is checked below either way.
      }
    }
    t.expect(window[name] === before && window[name].setSession === before.setSession, name + " unchanged");
  }
});

scenario("empty_storage_gets_the_saved_token", async (t) => {
  t.equal(window.localStorage.getItem("qor_token"), SAVED_TOKEN, "token handed back");
}, () => window.localStorage.removeItem("qor_token"));

scenario("empty_value_gets_the_saved_token", async (t) => {
  t.equal(window.localStorage.getItem("qor_token"), SAVED_TOKEN, "token handed back");
}, () => window.localStorage.setItem("qor_token", ""));

scenario("site_token_is_kept", async (t) => {
  t.equal(window.localStorage.getItem("qor_token"), "site-token", "site's own token");
}, () => window.localStorage.setItem("qor_token", "site-token"));

scenario("title_bar_commands", async (t) => {
  t.expect(document.documentElement.classList.contains("qor-desktop-app"), "root class");
  const bar = document.getElementById("qorDesktopTitlebar");
  t.equal(
    [...bar.children].map((e) => [e.className, e.dataset.window || "", e.textContent]),
    [["drag", "", ""], ["", "min", "—"], ["", "max", "□"], ["close", "close", "×"]],
    "bar content",
  );
  const style = getComputedStyle(bar);
  t.equal([style.position, style.height, style.zIndex], ["fixed", "30px", "2147483647"], "bar style");
  // The page's own top padding is overridden.
  document.body.style.paddingTop = "5px";
  t.equal(getComputedStyle(document.body).paddingTop, "30px", "body top padding");

  const drag = bar.querySelector(".drag");
  const cases = [
    [() => drag.dispatchEvent(new MouseEvent("mousedown", { button: 2, bubbles: true })), []],
    [() => drag.dispatchEvent(new MouseEvent("mousedown", { button: 0, bubbles: true })), ["window_start_drag"]],
    [() => bar.querySelector('[data-window="min"]').click(), ["window_minimize"]],
    [() => bar.querySelector('[data-window="max"]').click(), ["window_toggle_maximize"]],
    [() => bar.querySelector('[data-window="close"]').click(), ["window_hide"]],
  ];
  for (const [act, want] of cases) {
    t.invocations.splice(0);
    act();
    await settle();
    t.equal(t.invocations.map((i) => i.command), want, "commands after " + act);
  }
});

scenario("panel_renders_every_host_state", async (t) => {
  const cases = [
    [{ busy: true, primaryAction: "", primaryLabel: "", progress: 0, status: "Начинаем загрузку…" },
      { status: "Начинаем загрузку…", width: "0%", primary: null, disabled: true }],
    [{ busy: true, primaryAction: "", primaryLabel: "", progress: 37, status: "Скачано 1.5 из 4.0 МБ" },
      { status: "Скачано 1.5 из 4.0 МБ", width: "37%", primary: null, disabled: true }],
    [{ busy: true, primaryAction: "", primaryLabel: "", progress: 0, status: "Скачано 1.5 МБ" },
      { status: "Скачано 1.5 МБ", width: "0%", primary: null, disabled: true }],
    [{ busy: true, primaryAction: "", primaryLabel: "", progress: 100, status: "Проверяем целостность…" },
      { status: "Проверяем целостность…", width: "100%", primary: null, disabled: true }],
    [{ busy: false, primaryAction: "install", primaryLabel: "Перезапустить и обновить", progress: 100, status: "Обновление скачано. Установить сейчас?" },
      { status: "Обновление скачано. Установить сейчас?", width: "100%", primary: "Перезапустить и обновить", disabled: false }],
    [{ busy: false, primaryAction: "retry", primaryLabel: "Повторить", progress: 0, status: "Не удалось загрузить обновление: timeout" },
      { status: "Не удалось загрузить обновление: timeout", width: "0%", primary: "Повторить", disabled: false }],
    // What the page makes of states the host never sends.
    [{ status: "", progress: 150 }, { status: "Обновление QOR CLUB", width: "100%", primary: null, disabled: false }],
    [{ progress: "abc" }, { status: "Обновление QOR CLUB", width: "0%", primary: null, disabled: false }],
    [{ progress: -5, primaryLabel: "Go", busy: 1 }, { status: "Обновление QOR CLUB", width: "0%", primary: "Go", disabled: true }],
  ];
  for (const [state, want] of cases) {
    window.onQorDesktopUpdateState(state);
    const view = panelView();
    t.equal([view.visible, view.shown], [true, "flex"], JSON.stringify(state) + " shown");
    t.equal({ status: view.status, width: view.width, primary: view.primary, disabled: view.disabled }, want, JSON.stringify(state));
  }
  t.equal(document.querySelectorAll("#qorDesktopUpdatePanel").length, 1, "one panel, reused");
  const card = document.querySelector("#qorDesktopUpdatePanel .qor-update-card");
  t.equal(
    [...card.children].map((e) => e.className),
    ["qor-update-logo", "qor-update-status", "qor-update-track", "qor-update-actions"],
    "card content",
  );
  card.querySelector('[data-action="later"]').click();
  t.equal(panelView().shown, "none", "hidden by later");
});

scenario("panel_primary_actions", async (t) => {
  const click = async () => {
    document.querySelector('#qorDesktopUpdatePanel [data-action="primary"]').click();
    await settle();
    await settle();
  };
  window.onQorDesktopUpdateState({ primaryLabel: "Install", primaryAction: "install" });
  t.invocations.splice(0);
  await click();
  t.equal(t.invocations, [{ command: "launch_downloaded_update", args: {} }], "install");

  // A download that fails shows the host's text, or a default text when it gives none.
  for (const [reason, status] of [["update_hash_mismatch", "update_hash_mismatch"], ["", "Ошибка загрузки"]]) {
    let answer = null;
    t.respond("download_update", () => new Promise((resolve, reject) => {
      answer = { resolve, reject };
    }));
    window.onQorDesktopUpdateState({ primaryLabel: "Again", primaryAction: "retry" });
    t.invocations.splice(0);
    await click();
    t.equal(t.invocations, [{ command: "download_update", args: {} }], "retry invokes");
    t.equal(panelView(), { visible: true, shown: "flex", status: "Подготавливаем загрузку…", width: "0%", primary: null, disabled: true }, "preparing");
    answer.reject(reason);
    await settle();
    t.equal(panelView(), { visible: true, shown: "flex", status, width: "0%", primary: "Повторить", disabled: false }, "failed with " + JSON.stringify(reason));
  }

  window.onQorDesktopUpdateState({ primaryLabel: "Close", primaryAction: "other" });
  t.invocations.splice(0);
  await click();
  t.equal([t.invocations, panelView().visible], [[], false], "other action hides");
});

scenario("prompt_offers_only_available_updates", async (t) => {
  for (const result of [undefined, null, { updateAvailable: false, latestVersion: "1.0.0" }, {}]) {
    window.__qorPromptDesktopUpdate(result);
    t.equal(panelView(), null, "prompt with " + JSON.stringify(result));
  }
  window.__qorPromptDesktopUpdate({ updateAvailable: true, latestVersion: "1.2.3" });
  t.equal(panelView(), { visible: true, shown: "flex", status: "Доступна версия 1.2.3", width: "0%", primary: "Скачать обновление", disabled: false }, "offer");
  t.respond("download_update", () => null);
  t.invocations.splice(0);
  document.querySelector('#qorDesktopUpdatePanel [data-action="primary"]').click();
  await settle();
  t.equal(t.invocations, [{ command: "download_update", args: {} }], "download");
});

scenario("update_methods_pass_results_and_rejections_on", async (t) => {
  t.respond("check_for_updates", () => {
    throw "update_lock";
  });
  t.equal(await rejection(window.QORDesktop.checkForUpdates()), "update_lock", "check rejection");
  t.equal(t.invocations, [{ command: "check_for_updates", args: { manual: true } }], "check arguments");

  t.respond("check_for_updates", () => ({ updateAvailable: false, latestVersion: "9.8.7" }));
  t.equal(await window.QORDesktop.checkForUpdates(), { updateAvailable: false, latestVersion: "9.8.7" }, "current");
  t.equal(panelView(), null, "no panel when current");

  t.respond("download_update", () => {
    throw "update_busy";
  });
  const install = window.QORAndroid.installUpdate();
  t.equal(panelView(), { visible: true, shown: "flex", status: "Подготавливаем загрузку…", width: "0%", primary: null, disabled: true }, "install renders");
  t.equal(await rejection(install), "update_busy", "install rejection");
});


// The site may replace the prompt hook; the tray's update check must reach the site's function.
scenario("check_calls_the_page_prompt_hook", async (t) => {
  const prompted = [];
  window.__qorPromptDesktopUpdate = (result) => prompted.push(result);
  const result = { updateAvailable: true, latestVersion: "1.2.3" };
  t.respond("check_for_updates", () => result);
  t.equal(await window.QORDesktop.checkForUpdates(), result, "result");
  t.equal(prompted, [result], "site's hook called");
  t.equal(panelView(), null, "bridge's own prompt not shown");
});
