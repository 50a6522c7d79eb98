// The one-time start-up sequence: local state, then the windows. UI thread.
#pragma once

#include <span>
#include <string>

#include "core/context/host.h"
#include "core/util/result.h"

namespace qor {

// Resolves and creates the data directory, removes what interrupted writes left there, migrates
// legacy files (session.json owner-only), loads the session and settings, builds the shared state
// into host.state, creates the main window, the hidden audio window and the tray, registers the
// media keys and the deep-link scheme, re-applies launch at login when it is on, starts the
// background tasks and treats the process's own command line (`arguments`, program path first)
// like a second start's. An error stops start-up.
[[nodiscard]] Result<void> run_startup(Host& host, std::span<const std::string> arguments = {});

}  // namespace qor
