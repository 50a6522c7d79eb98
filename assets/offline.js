// The main window's page while the service cannot be reached: why, the title bar of the site's
// window, and a retry. The host retries by itself; the button and F5 only do it now.
(() => {
  "use strict";

  const REASONS = {
    "no-network": "Нет подключения к сети. Проверьте интернет — клиент подключится сам, как только сеть появится.",
    "no-answer": "Сервис не отвечает: сервер недоступен или соединение прервалось.",
    certificate:
      "Сертификат сервиса не прошёл проверку. Соединение может быть небезопасным, поэтому клиент не открывает сайт.",
  };

  const invoke = (command) => {
    if (typeof window.__qorInvoke === "function") {
      window.__qorInvoke(command, {}).catch(() => {});
    }
  };

  const reason = new URLSearchParams(window.location.search).get("reason");
  const known = Object.prototype.hasOwnProperty.call(REASONS, reason) ? reason : "no-answer";
  document.getElementById("reason").textContent = REASONS[known];
  document.body.classList.add(known);

  document.querySelector("#titlebar .drag").addEventListener("mousedown", (event) => {
    if (event.button === 0) {
      invoke("window_start_drag");
    }
  });
  const commands = { min: "window_minimize", max: "window_toggle_maximize", close: "window_hide" };
  for (const button of document.querySelectorAll("#titlebar button[data-window]")) {
    button.addEventListener("click", () => invoke(commands[button.dataset.window]));
  }

  const retryButton = document.getElementById("retry");
  const retry = () => {
    if (retryButton.disabled) {
      return;
    }
    retryButton.disabled = true;
    retryButton.textContent = "Подключение…";
    invoke("retry_connection");
    // A retry that fails leaves this page as it is: the button comes back for the next one.
    window.setTimeout(() => {
      retryButton.disabled = false;
      retryButton.textContent = "Повторить";
    }, 3000);
  };
  retryButton.addEventListener("click", retry);
  document.addEventListener("keydown", (event) => {
    if (event.key === "F5" || ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "r")) {
      event.preventDefault();
      retry();
    }
  });
})();
