// Launch at login: the login entry that names the running executable, and the `launchAtLogin`
// setting that records the user's choice.
#pragma once

#include <string_view>

#include "core/ports/login_item.h"
#include "core/ports/paths.h"
#include "core/util/result.h"

namespace qor {

struct AppState;

inline constexpr std::string_view kAutostartRegistryFailed = "autostart_registry_failed";

// Changes the login entry first, then the setting, then "settings.json":
// - the executable path cannot be found: its error; nothing changes;
// - the login mechanism cannot be run: its error; the setting is unchanged;
// - enabling is refused: "autostart_registry_failed"; the setting is unchanged. A refused
//   disable (for example: no entry) is not an error;
// - the settings lock is poisoned: "settings_lock" (the entry has already changed);
// - "settings.json" cannot be written: the system's message text (the entry and the in-memory
//   setting have changed).
// Blocks while the login mechanism runs; never holds the settings lock meanwhile. UI thread.
[[nodiscard]] Result<void> set_launch_at_login(AppState& state, const Paths& paths,
                                               LoginItem& login_item, bool enabled);

}  // namespace qor
