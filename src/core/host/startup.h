// The one-time start-up sequence: local state and the main window first, then the rest. UI thread.
#pragma once

#include <span>
#include <string>

#include "core/context/host.h"
#include "core/util/result.h"

namespace qor {

// The status the client ends with when start-up fails.
inline constexpr int kStartupFailedStatus = 1;

// Resolves and creates the data directory, removes what interrupted writes left there, migrates
// legacy files (session.json owner-only), loads the session and settings, builds the shared state
// into host.state, creates the main window and treats the process's own command line
// (`arguments`, program path first) like a second start's. An error stops start-up. The rest
// (`finish_startup`) follows the main page's first load, or 5 s, whichever comes first, so that
// nothing competes with the site's start.
[[nodiscard]] Result<void> run_startup(Host& host, std::span<const std::string> arguments = {});

// The rest of start-up, once: creates the hidden audio window and the tray, registers the media
// keys and the deep-link scheme, re-applies launch at login when it is on and starts the
// background tasks. When a window or the tray cannot be made, the client ends with
// kStartupFailedStatus. Later calls do nothing.
void finish_startup(Host& host);

}  // namespace qor
