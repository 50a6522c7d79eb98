// The one-time start-up sequence: local state, then the windows. UI thread.
#pragma once

#include "core/host/host.h"
#include "core/util/result.h"

namespace qor {

// Resolves and creates the data directory, removes what interrupted writes left there, migrates
// legacy files (session.json owner-only), loads the session and settings, builds the shared state
// into host.state, creates the main window, the hidden audio window and the tray, registers the
// media keys, re-applies launch at login when it is on and starts the background tasks. An error
// stops start-up.
[[nodiscard]] Result<void> run_startup(Host& host);

}  // namespace qor
