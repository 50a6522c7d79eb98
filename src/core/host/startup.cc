/*
 * Runs start-up in two phases. run_startup prepares the data directory and AppState, creates the
 * main window and handles the command line. finish_startup then builds the tray and the rest.
 * finish_startup is reached either from the main page's Loaded event or from a 5 s timer, and the
 * startup_finished flag turns the second arrival into a no-op.
 */
#include "core/host/startup.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "core/host/main_window.h"
#include "core/host/tray_menu.h"
#include "core/links/deep_links.h"
#include "core/state/launch_at_login.h"
#include "core/state/legacy_migration.h"
#include "core/state/session_store.h"
#include "core/state/settings.h"
#include "core/state/site_permissions.h"
#include "core/state/zoom_file.h"
#include "core/util/json_file.h"
#include "core/util/ui_thread.h"

namespace qor {
namespace {

// The longest the rest of start-up waits for the main page's first load.
constexpr auto kRestOfStartupBound = std::chrono::seconds(5);

}  // namespace

Result<void> run_startup(Host& host, std::span<const std::string> arguments) {
  auto data_dir = host.paths.data_dir();
  if (!data_dir) {
    return fail(data_dir.error());
  }
  // A directory that cannot be created now is reported by the first write instead.
  std::error_code ignored;
  std::filesystem::create_directories(*data_dir, ignored);

  // Cleanup and migration run before any load, so the loads below read the files as they end up
  // after both.
  remove_interrupted_writes(*data_dir);
  migrate_legacy_file(*data_dir, kSessionFile, host.env, FileAccess::OwnerOnly);
  migrate_legacy_file(*data_dir, kSettingsFile, host.env);

  std::string token = load_session(*data_dir);
  auto settings = load_settings(*data_dir, host.env);
  // A settings failure stops start-up before host.state exists, so no window is created.
  if (!settings) {
    return fail("the system's random source failed");
  }
  // host.state must be set before create_main_window, which reads the token and zoom from it.
  host.state = std::make_shared<AppState>(*data_dir, std::move(token), std::move(*settings));
  host.state->zoom = load_zoom(*data_dir);
  host.state->site_permissions = load_site_permissions(*data_dir);

  if (auto main = create_main_window(host); !main) {
    return main;
  }
  handle_launch_arguments(host, arguments);
  // The timer callback posts to the UI thread because finish_startup requires it; host is captured
  // by reference and must outlive both tasks.
  host.runtime.run_after(kRestOfStartupBound,
                         [&host] { host.ui.post([&host] { finish_startup(host); }); });
  return {};
}

void finish_startup(Host& host) {
  QOR_ASSERT_UI_THREAD();
  // std::exchange sets the flag and returns its old value, so only the first call proceeds.
  if (!host.state || std::exchange(host.state->startup_finished, true)) {
    return;
  }
  // A tray failure ends the process with kStartupFailedStatus instead of running without a tray.
  if (!build_tray(host)) {
    host.shell.exit(kStartupFailedStatus);
    return;
  }
  register_media_keys(host);
  register_deep_link_scheme(host);

  // The login entry follows the executable wherever it now lives.
  const bool launch_at_login =
      host.state->settings.with([](const DesktopSettings& s) { return s.launch_at_login; })
          .value_or(false);
  // The result of re-applying launch at login is ignored, and start-up continues either way.
  if (launch_at_login) {
    (void)set_launch_at_login(*host.state, host.paths, host.login_item, true);
  }
  host.runtime.start_background_tasks(host);
}

}  // namespace qor
