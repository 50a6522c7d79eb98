// Page bridge of the QOR CLUB desktop client. Runs at document start in the top frame of every
// page the main window loads; acts only on the service's own pages.
(() => {
  "use strict";

  const SAVED_TOKEN = __QOR_SAVED_TOKEN__;
  const VERSION = __QOR_VERSION__;
  const BRIDGE_ORIGINS = __QOR_BRIDGE_ORIGINS__;

  if (!BRIDGE_ORIGINS.includes(String(window.location.origin).toLowerCase())) {
    return;
  }
  const invoke = window.__qorInvoke;
  if (typeof invoke !== "function") {
    return;
  }

  try {
    if (typeof SAVED_TOKEN === "string" && SAVED_TOKEN !== "" && !window.localStorage.getItem("qor_token")) {
      window.localStorage.setItem("qor_token", SAVED_TOKEN);
    }
  } catch (_) {
    // Storage unavailable: the site signs in by itself.
  }

  const fire = (command, args) => {
    Promise.resolve()
      .then(() => invoke(command, args || {}))
      .catch(() => {});
  };
  const text = (value, fallback) => String(value || fallback);
  const number = (value) => {
    const n = Number(value);
    return Number.isNaN(n) ? 0 : n;
  };
  const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

  // Update panel.
  let panel = null;
  const ensurePanel = () => {
    if (panel && panel.isConnected) {
      return panel;
    }
    panel = document.createElement("div");
    panel.id = "qorDesktopUpdatePanel";
    panel.innerHTML =
      '<div class="qor-update-card">' +
      '<div class="qor-update-logo">QOR CLUB</div>' +
      '<div class="qor-update-status">Проверяем обновление…</div>' +
      '<div class="qor-update-track"><i></i></div>' +
      '<div class="qor-update-actions">' +
      '<button type="button" data-action="primary"></button>' +
      '<button type="button" data-action="later">Позже</button>' +
      "</div></div>";
    panel.querySelector('[data-action="later"]').addEventListener("click", () => {
      panel.classList.remove("visible");
    });
    document.body.appendChild(panel);
    return panel;
  };

  const startDownload = () => {
    renderUpdateState({ status: "Подготавливаем загрузку…", progress: 0, busy: true });
    return Promise.resolve()
      .then(() => invoke("download_update", {}))
      .catch((error) => {
        const message = error === undefined || error === null || error === "" ? "Ошибка загрузки" : String(error);
        renderUpdateState({ status: message, progress: 0, primaryLabel: "Повторить", primaryAction: "retry" });
      });
  };

  const renderUpdateState = (state) => {
    if (!document.body) {
      return;
    }
    const s = state || {};
    const root = ensurePanel();
    root.querySelector(".qor-update-status").textContent = s.status ? String(s.status) : "Обновление QOR CLUB";
    root.querySelector(".qor-update-track i").style.width = clamp(number(s.progress), 0, 100) + "%";
    const primary = root.querySelector('[data-action="primary"]');
    primary.textContent = s.primaryLabel ? String(s.primaryLabel) : "";
    primary.style.display = s.primaryLabel ? "" : "none";
    primary.disabled = Boolean(s.busy);
    const action = s.primaryAction;
    primary.onclick = () => {
      if (action === "install") {
        fire("launch_downloaded_update");
      } else if (action === "download" || action === "retry") {
        startDownload();
      } else {
        root.classList.remove("visible");
      }
    };
    root.classList.add("visible");
  };

  const promptUpdate = (result) => {
    if (!result || !result.updateAvailable) {
      return;
    }
    renderUpdateState({
      status: "Доступна версия " + result.latestVersion,
      progress: 0,
      primaryLabel: "Скачать обновление",
      primaryAction: "download",
    });
  };

  window.onQorDesktopUpdateState = renderUpdateState;
  window.__qorPromptDesktopUpdate = promptUpdate;

  const queueArgs = (queueJson, index) => ({ queueJson: text(queueJson, "[]"), index: number(index) });

  const bridge = {
    setSession: (token) => fire("set_session", { token: text(token, "") }),
    clearSession: () => fire("clear_session"),
    openSteamLogin: (url) => fire("open_steam_login", { url: text(url, "") }),
    openExternalUrl: (url) => fire("open_external_url", { url: text(url, "") }),
    recordPositiveReviewMoment: (reason) => fire("record_positive_review_moment", { reason: text(reason, "engagement") }),
    playAudio: (url, title, artist, image) =>
      fire("play_audio", {
        track: { url: text(url, ""), title: text(title, ""), artist: text(artist, ""), image: text(image, "") },
      }),
    playAudioQueue: (queueJson, index) => fire("play_audio_queue", queueArgs(queueJson, index)),
    updateAudioQueue: (queueJson, index) => fire("update_audio_queue", queueArgs(queueJson, index)),
    pauseAudio: () => fire("audio_control", { action: "pause" }),
    resumeAudio: () => fire("audio_control", { action: "resume" }),
    nextAudio: () => fire("audio_control", { action: "next" }),
    previousAudio: () => fire("audio_control", { action: "previous" }),
    stopAudio: () => fire("audio_control", { action: "stop" }),
    seekAudioPercent: (percent) => fire("audio_seek", { percent: number(percent) }),
    setAudioVolume: (percent) => fire("audio_volume", { percent: clamp(number(percent), 0, 100) }),
    setAudioPlaybackMode: (shuffle, repeat) =>
      fire("audio_mode", {
        shuffle: Boolean(shuffle),
        repeat: repeat === "off" || repeat === "all" || repeat === "one" ? repeat : "off",
      }),
    transferAudioToDevice: (deviceId) => fire("transfer_audio_to_device", { deviceId: text(deviceId, "") }),
    checkForUpdates: async () => {
      const result = await invoke("check_for_updates", { manual: true });
      // Through the window's hook, not promptUpdate: a site that replaced the hook shows its own.
      if (result && result.updateAvailable && typeof window.__qorPromptDesktopUpdate === "function") {
        window.__qorPromptDesktopUpdate(result);
      }
      return result;
    },
    installUpdate: () => {
      renderUpdateState({ status: "Подготавливаем загрузку…", progress: 0, busy: true });
      return invoke("download_update", {});
    },
  };

  const readOnly = (value) => ({ value, writable: false, enumerable: true, configurable: false });
  Object.defineProperty(window, "QORAndroid", readOnly(Object.freeze(bridge)));
  Object.defineProperty(
    window,
    "QORDesktop",
    readOnly(Object.freeze(Object.assign({}, bridge, { platform: "windows", version: VERSION }))),
  );

  const STYLE = `
html.qor-desktop-app body { user-select: none; -webkit-user-select: none; padding-top: 30px !important; box-sizing: border-box; }
html.qor-desktop-app input, html.qor-desktop-app textarea, html.qor-desktop-app [contenteditable], html.qor-desktop-app button, html.qor-desktop-app a { user-select: text; -webkit-user-select: text; }
#qorDesktopTitlebar { position: fixed; top: 0; left: 0; right: 0; height: 30px; background: #050505; z-index: 2147483647; display: flex; align-items: center; justify-content: flex-end; border-bottom: 1px solid #161616; }
#qorDesktopTitlebar .drag { position: absolute; top: 0; left: 0; bottom: 0; right: 138px; }
#qorDesktopTitlebar button { position: relative; z-index: 1; width: 46px; height: 30px; border: 0; background: transparent; color: #969696; font: 14px Arial, sans-serif; cursor: default; padding: 0; }
#qorDesktopTitlebar button:hover { background: #222; color: #fff; }
#qorDesktopTitlebar button.close:hover { background: #c42b1c; }
#qorDesktopUpdatePanel { position: fixed; inset: 0; z-index: 2147483646; display: none; background: #000a; font-family: Arial, sans-serif; }
#qorDesktopUpdatePanel.visible { display: flex; align-items: center; justify-content: center; }
#qorDesktopUpdatePanel .qor-update-card { width: min(390px, calc(100vw - 40px)); background: #101010; color: #eee; border: 1px solid #594c18; border-radius: 12px; padding: 26px; box-shadow: 0 20px 70px #000; }
#qorDesktopUpdatePanel .qor-update-logo { font-weight: 900; color: #f1cc39; letter-spacing: 1px; margin-bottom: 20px; }
#qorDesktopUpdatePanel .qor-update-status { font-size: 14px; line-height: 1.45; min-height: 40px; }
#qorDesktopUpdatePanel .qor-update-track { height: 7px; background: #292929; border-radius: 9px; overflow: hidden; margin: 18px 0; }
#qorDesktopUpdatePanel .qor-update-track i { display: block; height: 100%; width: 0; background: #f1cc39; transition: width 0.2s; }
#qorDesktopUpdatePanel .qor-update-actions { display: flex; gap: 10px; justify-content: flex-end; }
#qorDesktopUpdatePanel button { border: 1px solid #68581c; background: #1a1a1a; color: #eee; border-radius: 6px; padding: 9px 14px; }
#qorDesktopUpdatePanel button[data-action="primary"] { background: #e5be2f; color: #111; font-weight: 700; }
`;

  const addTitlebar = () => {
    document.documentElement.classList.add("qor-desktop-app");
    const style = document.createElement("style");
    style.textContent = STYLE;
    (document.head || document.documentElement).appendChild(style);

    const bar = document.createElement("div");
    bar.id = "qorDesktopTitlebar";
    bar.innerHTML =
      '<div class="drag"></div>' +
      '<button type="button" data-window="min">—</button>' +
      '<button type="button" data-window="max">□</button>' +
      '<button type="button" class="close" data-window="close">×</button>';
    // A double click maximises or restores, as on a system title bar; its first press moves.
    bar.querySelector(".drag").addEventListener("mousedown", (event) => {
      if (event.button === 0) {
        fire(event.detail === 2 ? "window_toggle_maximize" : "window_start_drag");
      }
    });
    const commands = { min: "window_minimize", max: "window_toggle_maximize", close: "window_hide" };
    for (const button of bar.querySelectorAll("button[data-window]")) {
      button.addEventListener("click", () => fire(commands[button.dataset.window]));
    }
    document.body.appendChild(bar);
  };
  document.addEventListener("DOMContentLoaded", addTitlebar, { once: true });
})();
