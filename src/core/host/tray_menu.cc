/*
 * Keeps the tray menu in one table, kTrayEntries, which supplies both the items shown and the
 * handler run for a chosen id; build_tray gives both to the tray port. Media keys call the same
 * audio actions as the menu's playback entries. The handlers dereference host.state, so build_tray
 * and the menu rely on start-up having created it.
 */
#include "core/host/tray_menu.h"

#include <array>

#include "core/audio/relay.h"
#include "core/context/main_window.h"
#include "core/service/build_config.h"
#include "core/state/launch_at_login.h"
#include "core/util/ui_thread.h"

namespace qor {
namespace {

constexpr std::string_view kAutostartLabel = "Запускать вместе с Windows";

bool launch_at_login_on(AppState& state) {
  // An empty result from settings.with counts as off.
  return state.settings.with([](const DesktopSettings& s) { return s.launch_at_login; })
      .value_or(false);
}

void toggle_launch_at_login(Host& host) {
  // Flips the stored setting; its current value decides the new one.
  const bool enabled = launch_at_login_on(*host.state);
  (void)set_launch_at_login(*host.state, host.paths, host.login_item, !enabled);
}

void check_for_updates_in_site(Host& host) {
  show_main_window(host);
  // The script checks for window.QORDesktop first, so a page without it does nothing.
  run_in_main_page(host, "window.QORDesktop&&window.QORDesktop.checkForUpdates();");
}

// One line per menu entry, top to bottom; an empty id is a separator.
struct TrayEntry {
  std::string_view id;
  std::string_view label;
  void (*run)(Host& host);
};

// Separators have an empty id and a null handler; on_tray_item skips empty ids, so a null handler
// is never called. With duplicate ids, the first entry would win.
constexpr std::array<TrayEntry, 10> kTrayEntries = {{
    {"open", "Открыть QOR CLUB", [](Host& host) { show_main_window(host); }},
    {"", "", nullptr},
    {"play_pause", "Воспроизвести / пауза", [](Host& host) { run_audio_action(host, "toggle"); }},
    {"previous", "Предыдущий трек", [](Host& host) { run_audio_action(host, "previous"); }},
    {"next", "Следующий трек", [](Host& host) { run_audio_action(host, "next"); }},
    {"", "", nullptr},
    {"autostart", kAutostartLabel, toggle_launch_at_login},
    {"update", "Проверить обновления", check_for_updates_in_site},
    {"", "", nullptr},
    {"quit", "Выйти", quit},
}};

}  // namespace

std::vector<TrayItem> tray_menu_items(bool launch_at_login) {
  std::vector<TrayItem> items;
  for (const auto& entry : kTrayEntries) {
    std::string label(entry.label);
    // The check mark is added when the items are built, so the menu shows the setting's value at
    // that moment.
    if (entry.id == "autostart" && launch_at_login) {
      label = "✓ " + label;
    }
    // Separators come through as items with an empty id and an empty label.
    items.push_back({std::string(entry.id), std::move(label)});
  }
  return items;
}

Result<void> build_tray(Host& host) {
  QOR_ASSERT_UI_THREAD();
  return host.tray.create(TraySpec{
      .tooltip = std::string(build::kProductName),
      .menu = tray_menu_items(launch_at_login_on(*host.state)),
      .on_item = [&host](std::string_view id) { on_tray_item(host, id); },
      .activate_item = "open",
  });
}

std::string_view media_key_action(MediaKey key) {
  switch (key) {
    case MediaKey::PlayPause:
      return "toggle";
    case MediaKey::Next:
      return "next";
    case MediaKey::Previous:
      return "previous";
    case MediaKey::Stop:
      return "stop";
  }
  // A value outside the listed keys falls back to "toggle".
  return "toggle";
}

void register_media_keys(Host& host) {
  QOR_ASSERT_UI_THREAD();
  for (const MediaKey key :
       std::array{MediaKey::PlayPause, MediaKey::Next, MediaKey::Previous, MediaKey::Stop}) {
    (void)host.hotkeys.register_key(key, [&host, key] {
      QOR_ASSERT_UI_THREAD();
      run_audio_action(host, media_key_action(key));
    });
  }
}

void on_tray_item(Host& host, std::string_view id) {
  QOR_ASSERT_UI_THREAD();
  for (const auto& entry : kTrayEntries) {
    // An unknown id does nothing.
    if (!entry.id.empty() && entry.id == id) {
      entry.run(host);
      return;
    }
  }
}

void quit(Host& host) {
  QOR_ASSERT_UI_THREAD();
  // quitting is set before exit so that the main window's close request during exit is allowed
  // rather than turned into a hide.
  host.state->quitting = true;
  host.shell.exit(0);
}

}  // namespace qor
