/*
 * Builds the update panel's state for each step of download and install, turns it into the JSON
 * object the page reads, and hands that state, or a check result, to the main page through
 * run_in_main_page. Each state constructor fills only the fields its step needs, leaving the rest
 * at PanelState's defaults. The busy states name no primary action; the ready and failed states
 * name "install" or "retry" for the primary button.
 */
#include "core/update/panel.h"

#include <cstdio>
#include <limits>

#include "core/context/main_window.h"
#include "core/util/text.h"

namespace qor {

PanelState download_starting_state() { return {.status = "Начинаем загрузку…", .busy = true}; }

// Progress is received times 100 over total, capped at 99 so that 100 marks verification: 5 MB of
// 10 MB gives 50, and a total that is exceeded shows 99. With no total, or a zero one, it stays 0;
// the multiplication saturates instead of wrapping above max/100.
PanelState download_progress_state(std::uint64_t received, std::optional<std::uint64_t> total) {
  std::uint64_t progress = 0;
  if (total && *total > 0) {
    const std::uint64_t scaled = received > std::numeric_limits<std::uint64_t>::max() / 100
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : received * 100;
    progress = std::min<std::uint64_t>(scaled / *total, 99);
  }
  return {.status = received_megabytes_text(received, total), .progress = progress, .busy = true};
}

PanelState download_verifying_state() {
  return {.status = "Проверяем целостность…", .progress = 100, .busy = true};
}

PanelState download_ready_state() {
  return {.status = "Обновление скачано. Установить сейчас?",
          .progress = 100,
          .primary_label = "Перезапустить и обновить",
          .primary_action = "install"};
}

PanelState download_failed_state(const std::string& error) {
  return {.status = "Не удалось загрузить обновление: " + error,
          .primary_label = "Повторить",
          .primary_action = "retry"};
}

PanelState install_running_state() {
  return {.status = "Устанавливаем обновление…", .progress = 100, .busy = true};
}

// retry_download chooses whether the button starts the download again or retries the install.
PanelState install_failed_state(const std::string& error, bool retry_download) {
  return {.status = "Не удалось установить обновление: " + error,
          .primary_label = "Повторить",
          .primary_action = retry_download ? "retry" : "install"};
}

PanelState install_refused_state() {
  return {.status =
              "Обновление можно установить только в клиент, установленный из пакета "
              "qor-club-desktop; эта копия запущена не из него."};
}

Json panel_json(const PanelState& state) {
  return {{"status", state.status},
          {"progress", state.progress},
          {"busy", state.busy},
          {"primaryLabel", state.primary_label},
          {"primaryAction", state.primary_action}};
}

void push_update_state(Host& host, const PanelState& state) {
  // The script calls the page's handler only when it is defined, so a page without it ignores the
  // state; the state goes in as a JSON literal from dump().
  run_in_main_page(host, "window.onQorDesktopUpdateState&&window.onQorDesktopUpdateState(" +
                             panel_json(state).dump() + ");");
}

void prompt_update(Host& host, const Json& check_result) {
  // The check result is passed to the prompt handler the same way, and is dropped when the page
  // defines no such handler.
  run_in_main_page(host, "window.__qorPromptDesktopUpdate&&window.__qorPromptDesktopUpdate(" +
                             check_result.dump() + ");");
}

}  // namespace qor
