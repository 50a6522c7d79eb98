#include "core/host/tray_menu.h"

#include <array>

#include "core/audio/relay.h"
#include "core/host/main_window.h"
#include "core/service/build_config.h"
#include "core/state/launch_at_login.h"

namespace qor {
namespace {

bool launch_at_login_on(AppState& state) {
  return state.settings.with([](const DesktopSettings& s) { return s.launch_at_login; })
      .value_or(false);
}

}  // namespace

std::vector<TrayItem> tray_menu_items(bool launch_at_login) {
  const std::string autostart = "Запускать вместе с Windows";
  return {
      {"open", "Открыть QOR CLUB"},
      {"", ""},
      {"play_pause", "Воспроизвести / пауза"},
      {"previous", "Предыдущий трек"},
      {"next", "Следующий трек"},
      {"", ""},
      {"autostart", launch_at_login ? "✓ " + autostart : autostart},
      {"update", "Проверить обновления"},
      {"", ""},
      {"quit", "Выйти"},
  };
}

Result<void> build_tray(Host& host) {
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
  return "toggle";
}

void register_media_keys(Host& host) {
  for (const MediaKey key :
       std::array{MediaKey::PlayPause, MediaKey::Next, MediaKey::Previous, MediaKey::Stop}) {
    (void)host.hotkeys.register_key(
        key, [&host, key] { run_audio_action(host, media_key_action(key)); });
  }
}

void on_tray_item(Host& host, std::string_view id) {
  if (id == "open") {
    show_main_window(host);
  } else if (id == "play_pause") {
    run_audio_action(host, "toggle");
  } else if (id == "previous" || id == "next") {
    run_audio_action(host, id);
  } else if (id == "autostart") {
    const bool enabled = launch_at_login_on(*host.state);
    (void)set_launch_at_login(*host.state, host.paths, host.login_item, !enabled);
  } else if (id == "update") {
    show_main_window(host);
    host.ui.post([&host] {
      if (host.shell.has_window(kMainLabel)) {
        (void)host.shell.eval_script(kMainLabel,
                                     "window.QORDesktop&&window.QORDesktop.checkForUpdates();");
      }
    });
  } else if (id == "quit") {
    quit(host);
  }
}

void quit(Host& host) {
  host.state->quitting = true;
  host.shell.exit(0);
}

}  // namespace qor
