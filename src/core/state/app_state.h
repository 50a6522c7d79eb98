// AppState: everything that more than one part of the host shares, built once at start-up and
// alive until the process exits. Each locked member sits in its own Guarded; its name is the error
// text a command reports when the member is poisoned.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/ports/shell.h"
#include "core/state/activity_state.h"
#include "core/state/live_outbox.h"
#include "core/state/settings.h"
#include "core/state/site_permissions.h"
#include "core/state/update_state.h"
#include "core/util/guarded.h"
#include "core/util/result.h"

namespace qor {

// Open toast windows: their labels, newest first, and the address each one's click opens (as the
// caller gave it; checked only when clicked).
struct ToastRegistry {
  std::deque<std::string> order;
  std::map<std::string, std::string> targets;
};

// Commands for the player page, oldest first, and the page's call for them held open while none
// is queued: the next queued command, or the hold's bound, answers it (`held` is the hold's
// number, so a bound that fires late answers only its own hold). A page that is down (its web
// process crashed and the view waits to be reloaded) takes nothing for minutes: the queue keeps
// the newest kLimit commands. The place a closed player stopped at (its paused "load-state")
// waits outside the bound, so no number of commands can push it out; the next player takes it
// before every command queued after it.
struct AudioCommandQueue {
  static constexpr std::size_t kLimit = 64;

  std::optional<Json> saved_place;
  std::deque<Json> commands;
  std::function<void(Json)> waiting;
  std::uint64_t held = 0;
};

// The main window while the service cannot be reached, UI thread only: the address that failed
// and why, the retries made since the first failure, and the number of the retry timer that is
// current (an earlier timer does nothing when it fires).
struct OfflineState {
  bool active = false;
  std::string failed_url;
  LoadFailure failure = LoadFailure::NoAnswer;
  int retries = 0;
  std::uint64_t timer = 0;
  // A failure was reported for the load whose end is reported next.
  bool failure_reported = false;
};

// The hidden player's idle watch, UI thread only: armed by the first report that nothing plays,
// and the number of the close timer that is current (an earlier timer does nothing when it
// fires).
struct PlayerIdle {
  bool armed = false;
  std::uint64_t timer = 0;
};

struct AppState {
  AppState(std::filesystem::path dir, std::string token, DesktopSettings loaded)
      : data_dir(std::move(dir)),
        session_token("session_lock", std::move(token)),
        settings("settings_lock", std::move(loaded)) {}

  const std::filesystem::path data_dir;
  Guarded<std::string> session_token;
  Guarded<DesktopSettings> settings;
  Guarded<AudioCommandQueue> audio_commands{"audio_lock", {}};
  Guarded<Json> last_audio_state{"audio_lock", Json{{"active", false}, {"isPlaying", false}}};
  Guarded<bool> audio_claim_pending{"audio_lock", false};
  Guarded<Json> music_snapshot{"music_snapshot_lock", Json{{"activeDeviceId", ""},
                                                           {"activeDeviceName", ""},
                                                           {"devices", Json::array()},
                                                           {"state", nullptr}}};
  // Milliseconds since 1970-01-01 UTC of the last state published to the service.
  std::atomic<std::uint64_t> music_state_sent_at{0};
  Guarded<UpdateState> update_state{"update_lock", {}};
  Guarded<ActivityState> activity{"activity_lock", {}};
  Guarded<ToastRegistry> toasts{"toast_lock", {}};
  std::atomic<std::uint64_t> toast_counter{0};
  Guarded<std::shared_ptr<LiveOutbox>> live_outbox{"live_outbox_lock", nullptr};
  // UI thread only.
  bool quitting = false;
  bool startup_finished = false;
  OfflineState offline;
  PlayerIdle player_idle;
  // The number of the current wait for the rest while no window is in view (an earlier wait does
  // nothing when it ends). UI thread only.
  std::uint64_t rest_timer = 0;
  // When the main window last handed an address to the system's handlers without the user's
  // gesture (the clock's milliseconds); nothing before the first.
  std::optional<std::uint64_t> last_ungestured_open_ms;
  // The main window is shown: it has not been hidden since it last took the focus (a minimised
  // window counts as shown).
  bool main_window_shown = true;
  // The player was made for the shown window and no command has been queued since.
  bool player_made_ahead = false;
  // The main window's zoom.
  double zoom = 1.0;
  // The user's answers to the site's permission requests.
  SitePermissions site_permissions;
};

}  // namespace qor
